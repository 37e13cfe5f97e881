// CFarStudioRequests: the workers of the far hubs and the requests they send.
#include "calls/FarStudioRequests.h"

#include "calls/Application.h"

#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t kStackSize = 5000;

CStudioProxy& ProxyOf(const HStudioProxy& studio) { return *static_cast<CStudioProxy*>(studio.GetBody()); }

}  // namespace

CFarStudioRequests::~CFarStudioRequests() { Stop(); }

void CFarStudioRequests::Ring(const HStudioProxy& studio, const HPhoneLineBase& line, uint32_t serial) {
    Send(studio, ProxyOf(studio).MakeRingRequest(line), serial);
}

void CFarStudioRequests::Drop(const HStudioProxy& studio, const HPhoneLineBase& line) {
    Send(studio, ProxyOf(studio).MakeDropRequest(line), std::nullopt);
}

void CFarStudioRequests::Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial) {
    Job* job = m_jobs.Get();
    job->Set(0, this);
    job->studio = studio;
    job->request = std::move(request);
    job->answerSerial = answerSerial;
    WorkerFor(studio.GetBody()->GetHostId()).Post(job);
}

CMessagePump& CFarStudioRequests::WorkerFor(uint32_t hostId) {
    std::unique_ptr<CMessagePump>& worker = m_workers[hostId];
    if (!worker) {
        char name[32];
        std::snprintf(name, sizeof name, "FarStudio%08X", static_cast<unsigned>(hostId));
        worker = std::make_unique<CMessagePump>(100, kStackSize, 0, name);
        worker->Start();
    }
    return *worker;
}

bool CFarStudioRequests::Dispatch(CAppMsg* message) {
    auto* job = static_cast<Job*>(message);
    if (job->answerSerial) {
        const int32_t position = ProxyOf(job->studio).SendRingRequest(*job->request);
        if (CApplication* application = GetApplication())
            application->PostFarRingAnswer(m_pAnswerTarget, *job->answerSerial, position);
    } else {
        ProxyOf(job->studio).SendDropRequest(*job->request);
    }
    // The pooled job keeps nothing of the request.
    job->studio.Release();
    job->request.reset();
    return true;
}

void CFarStudioRequests::Stop() {
    for (auto& [hostId, worker] : m_workers) {
        worker->StopAndWait();
        worker->ReturnQueued();
    }
    m_workers.clear();
}
