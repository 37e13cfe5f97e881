// CFarStudioRequests: the queues of the far hubs, the pool of workers that send their requests,
// and the answers to rings.
#include "calls/FarStudioRequests.h"

#include "calls/Application.h"
#include "calls/PhoneLine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t kStackSize = 5000;

CStudioProxy& ProxyOf(const HStudioProxy& studio) { return *static_cast<CStudioProxy*>(studio.GetBody()); }

std::string WorkerName(size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "FarStudio%zu", number);
    return name;
}

}  // namespace

// One thread of the pool: it sends requests until its owner lets it end.
class CFarStudioRequests::Worker final : public CAppThread {
public:
    Worker(CFarStudioRequests& owner, size_t number)
        : CAppThread(kStackSize, 0, WorkerName(number).c_str(), 0), m_owner(owner) {}
    ~Worker() override { Join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    uint32_t Run() override {
        while (std::optional<Job> job = m_owner.Take(*this)) {
            const uint32_t hostId = job->studio.GetBody()->GetHostId();
            m_owner.Perform(*job);
            m_owner.Finish(hostId, job->IsRing());
        }
        return 0;
    }

    // Set under the owner's lock when the worker takes no more requests.
    bool ended = false;

private:
    CFarStudioRequests& m_owner;
};

CFarStudioRequests::CFarStudioRequests(CMsgTarget* answerTarget, std::chrono::milliseconds workerIdle)
    : m_pAnswerTarget(answerTarget), m_workerIdle(workerIdle) {}

CFarStudioRequests::~CFarStudioRequests() { Stop(); }

void CFarStudioRequests::Ring(const HStudioProxy& studio, const HPhoneLineBase& line, uint32_t serial) {
    Send(studio, ProxyOf(studio).MakeRingRequest(line), serial);
}

void CFarStudioRequests::Drop(const HStudioProxy& studio, const HPhoneLineBase& line) {
    Send(studio, ProxyOf(studio).MakeDropRequest(line), std::nullopt);
}

void CFarStudioRequests::UpdateLineState(const HStudioProxy& studio, const HPhoneLineBase& line, uint16_t state) {
    Send(studio, ProxyOf(studio).MakeLineStateRequest(line, state), std::nullopt);
}

void CFarStudioRequests::NotifyAvailability(const HStudioProxy& studio, const CPhoneNumber& number, int32_t available,
                                            int32_t used) {
    if (std::optional<CProxyRequest> request = ProxyOf(studio).MakeAvailabilityRequest(number, available, used))
        Send(studio, std::move(*request), std::nullopt);
}

void CFarStudioRequests::Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial) {
    const uint32_t hostId = studio.GetBody()->GetHostId();
    std::lock_guard hold(m_mutex);
    HubQueue& queue = m_queues[hostId];
    queue.jobs.push_back(Job{studio, std::move(request), answerSerial});
    WaitForWorkerLocked(hostId, queue);
}

void CFarStudioRequests::WaitForWorkerLocked(uint32_t hostId, HubQueue& queue) {
    if (queue.waiting || !queue.CanSendNext())
        return;
    queue.waiting = true;
    m_waiting.push_back(hostId);
    WakeOrAddWorkerLocked();
}

void CFarStudioRequests::WakeOrAddWorkerLocked() {
    // Each waiting hub wants a worker of its own while the pool has room.
    if (m_waiting.size() <= m_nIdle) {
        m_wake.notify_one();
        return;
    }
    ReapEndedWorkersLocked();
    if (m_workers.size() >= kMaxWorkers)
        return;
    m_workers.push_back(std::make_unique<Worker>(*this, m_workers.size()));
    m_workers.back()->Start();
}

void CFarStudioRequests::ReapEndedWorkersLocked() {
    // An ended worker no longer needs the lock: joining it here waits only for its return.
    std::erase_if(m_workers, [](const std::unique_ptr<Worker>& worker) { return worker->ended; });
}

std::optional<uint32_t> CFarStudioRequests::TakeWaitingHubLocked() {
    while (!m_waiting.empty()) {
        const uint32_t hostId = m_waiting.front();
        m_waiting.pop_front();
        HubQueue& queue = m_queues[hostId];
        queue.waiting = false;
        // A forgotten studio's requests may have left the hub with nothing it may send now.
        if (queue.CanSendNext())
            return hostId;
        if (queue.IsIdle())
            m_queues.erase(hostId);
    }
    return std::nullopt;
}

std::optional<CFarStudioRequests::Job> CFarStudioRequests::Take(Worker& worker) {
    std::unique_lock hold(m_mutex);
    ++m_nIdle;
    const bool found = m_wake.wait_for(hold, m_workerIdle, [this] { return m_bStopping || !m_waiting.empty(); }) &&
                       !m_bStopping;
    --m_nIdle;
    const std::optional<uint32_t> hostId = found ? TakeWaitingHubLocked() : std::nullopt;
    if (!hostId) {
        worker.ended = true;
        return std::nullopt;
    }
    HubQueue& queue = m_queues[*hostId];
    Job job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    (job.IsRing() ? queue.ringUnderWay : queue.noticeUnderWay) = true;
    // A notice behind a ring now under way need not wait for the ring's answer.
    WaitForWorkerLocked(*hostId, queue);
    return job;
}

void CFarStudioRequests::Perform(Job& job) {
    if (job.answerSerial) {
        Answer(*job.answerSerial, ProxyOf(job.studio).SendRingRequest(job.request).value_or(kRingUnanswered));
        return;
    }
    ProxyOf(job.studio).SendNotice(job.request);
}

void CFarStudioRequests::Finish(uint32_t hostId, bool ring) {
    std::lock_guard hold(m_mutex);
    const auto found = m_queues.find(hostId);
    if (found == m_queues.end())
        return;
    HubQueue& queue = found->second;
    (ring ? queue.ringUnderWay : queue.noticeUnderWay) = false;
    if (queue.IsIdle()) {
        m_queues.erase(found);
        return;
    }
    // The worker that finishes takes the hub that has waited longest, this one or another.
    WaitForWorkerLocked(hostId, queue);
}

void CFarStudioRequests::Answer(uint32_t serial, int32_t position) {
    if (CApplication* application = GetApplication())
        application->PostFarRingAnswer(m_pAnswerTarget, serial, position);
}

void CFarStudioRequests::Forget(const HStudioProxy& studio) {
    const uint32_t hostId = studio.GetBody()->GetHostId();
    std::vector<Job> dropped;
    {
        std::lock_guard hold(m_mutex);
        const auto found = m_queues.find(hostId);
        if (found == m_queues.end())
            return;
        std::deque<Job>& jobs = found->second.jobs;
        const auto gone = std::stable_partition(jobs.begin(), jobs.end(),
                                                [&studio](const Job& job) { return job.studio != studio; });
        std::move(gone, jobs.end(), std::back_inserter(dropped));
        jobs.erase(gone, jobs.end());
        if (found->second.IsIdle()) {
            std::erase(m_waiting, hostId);
            m_queues.erase(found);
        } else {
            // A ring that went may have held a notice behind it.
            WaitForWorkerLocked(hostId, found->second);
        }
    }
    for (const Job& job : dropped) {
        if (job.answerSerial)
            Answer(*job.answerSerial, CPhoneLine::kNoPosition);
    }
}

void CFarStudioRequests::Stop() {
    std::vector<std::unique_ptr<Worker>> workers;
    std::map<uint32_t, HubQueue> dropped;
    {
        std::lock_guard hold(m_mutex);
        m_bStopping = true;
        dropped.swap(m_queues);
        m_waiting.clear();
        workers.swap(m_workers);
        m_wake.notify_all();
    }
    // Each worker ends after the request it is sending; the destructors join them.
    workers.clear();
    std::lock_guard hold(m_mutex);
    m_bStopping = false;
}

size_t CFarStudioRequests::GetWorkerCount() const {
    std::lock_guard hold(m_mutex);
    return static_cast<size_t>(std::count_if(m_workers.begin(), m_workers.end(),
                                             [](const std::unique_ptr<Worker>& worker) { return !worker->ended; }));
}
