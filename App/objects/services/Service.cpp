// CService: sender check, lookup and dispatch of a received request, and the requests that wait
// aside for their senders to be learned.
#include "objects/services/Service.h"

#include "foundation/Message.h"
#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/services/HostDiscovery.h"
#include "objects/services/RequestSender.h"

#include <map>

TRACE_MODULE_OF(trace_modules::kService);

namespace {

// The result of one locked lookup. senderKnown false means the request is to be refused.
struct Addressee {
    HNetObj object;
    bool senderKnown = false;
};

uint32_t SenderOf(const CMessage& request) { return static_cast<uint32_t>(request.GetInt(MakeTag("H_ID"))); }

// The sender check and the object lookup share one read lock, so both see the same directory
// state. A lock that is not valid counts as an unknown sender.
Addressee FindAddressee(const CMessage& request) {
    const uint32_t senderId = SenderOf(request);
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return {};
    if (!IsKnownSender(*directory, senderId, request.GetReplyAddress()))
        return {};
    return {directory->FindObject(0, static_cast<uint32_t>(request.GetInt(MakeTag("OBJT"))),
                                  request.GetInt(MakeTag("INDX"))),
            true};
}

// Takes its own read lock for each call. A lock that is not valid counts as unknown.
bool IsSenderKnown(const CMessage& request) {
    CObjDirReadLock directory;
    return directory.IsValid() && IsKnownSender(*directory, SenderOf(request), request.GetReplyAddress());
}

}  // namespace

CService::CService(const char* name, uint16_t port, CHostDiscovery* discovery)
    : CSvcThread(name, port), m_pDiscovery(discovery) {}

CService::~CService() { Shutdown(); }

// Judge runs first, since it may start the learning of the sender. Any verdict but Refuse joins
// the queue while the hub has earlier requests waiting, so even a Serve verdict waits in order.
// SetAside puts such a Serve in the learning place.
void CService::HandleMessage(CMessage& request) {
    TRACE_INFO_FROM(request.GetReplyAddress(), "CService::HandleMessage\n");
    const Verdict verdict = Judge(request);
    // A later request of a hub whose earlier ones wait queues behind them.
    if (verdict != Verdict::Refuse && m_aside.Holds(SenderOf(request))) {
        SetAside(request, verdict);
        return;
    }
    switch (verdict) {
    case Verdict::Serve:
        Serve(request);
        return;
    case Verdict::WaitLearning:
    case Verdict::WaitUnheard:
        SetAside(request, verdict);
        return;
    case Verdict::Refuse:
        Refuse(request);
        return;
    }
}

// The sender is looked at twice. After the discovery answers Refuse, or when there is no
// discovery, a second look catches a hub whose learning completed in between.
CService::Verdict CService::Judge(const CMessage& request) {
    if (IsSenderKnown(request))
        return Verdict::Serve;
    if (m_pDiscovery != nullptr) {
        switch (m_pDiscovery->LearnHost(SenderOf(request), request.GetReplyAddress())) {
        case UnknownSender::BeingLearned:
            return Verdict::WaitLearning;
        case UnknownSender::MayAdvertise:
            return Verdict::WaitUnheard;
        case UnknownSender::Refuse:
            break;
        }
    }
    // Learned since the first look (its learning ended just now) or refused.
    return IsSenderKnown(request) ? Verdict::Serve : Verdict::Refuse;
}

// The sender is checked again under a fresh lock, because the directory may change after Judge
// released its own. An unknown object is only traced, not counted as refused.
void CService::Serve(CMessage& request) {
    const Addressee addressee = FindAddressee(request);
    if (!addressee.senderKnown) {
        Refuse(request);
        return;
    }
    const int32_t objectType = request.GetInt(MakeTag("OBJT"));
    const int32_t index = request.GetInt(MakeTag("INDX"));
    if (!addressee.object.IsValid()) {
        TRACE_INFO("CService::HandleMessage: Object not found (local,%d,%d)!\n", objectType, index);
        return;
    }
    TRACE_INFO("CService::HandleMessage: Dispatch [%d,%d,%d]\n", addressee.object.GetHost(), objectType, index);
    addressee.object.Dispatch(request);
}

// The counter is atomic because GetRefusedCount may read it from other threads.
void CService::Refuse(const CMessage& request) {
    ++m_nRefused;
    TRACE_ERROR_FROM(request.GetReplyAddress(), "CService::HandleMessage: Request from unknown host 0x%X dropped!\n",
                     SenderOf(request));
}

// The callback judges another hub's waiting request anew, which may ask the discovery about it.
// Serve counts as learning, so the requests of a hub known by now move instead of being dropped.
// Each request that gave way is refused and counted.
void CService::SetAside(const CMessage& request, Verdict verdict) {
    const CRequestsAside::Place place = verdict == Verdict::WaitUnheard ? CRequestsAside::Place::Unheard
                                                                        : CRequestsAside::Place::Learning;
    const auto isLearning = [this](const CMessage& waiting, uint32_t) {
        const Verdict now = Judge(waiting);
        return now == Verdict::Serve || now == Verdict::WaitLearning;
    };
    for (const std::unique_ptr<CMessage>& gaveWay : m_aside.Add(SenderOf(request), request, place, isLearning))
        Refuse(*gaveWay);
}

// The timer restarts only when a look happens. Calls at 4 ms and 9 ms after the last look do
// nothing; one at 10 ms looks. The verdicts map lives for one look only.
void CService::ServeWaiting() {
    // A look every kAsideLookMs, however fast requests come.
    if (m_aside.IsEmpty() || m_lastLook.Elapsed() < static_cast<uint32_t>(kAsideLookMs))
        return;
    m_lastLook.Start();
    // One verdict per hub in each look, so that a hub's requests keep their order.
    std::map<uint32_t, Verdict> verdicts;
    m_aside.Review([this, &verdicts](CMessage& request, uint32_t hostId,
                                     bool expired) { return JudgeWaiting(request, hostId, expired, verdicts); },
                   NextLooking());
}

// Both conditions are needed for a look at all requests: a change count that differs from the one
// last seen, and at least 50 ms since that look. Without a discovery, the count stays 0, equal to
// the initial m_nChangesSeen.
CRequestsAside::Looking CService::NextLooking() {
    // The requests of hubs not heard can have a new verdict only once the discovery has changed;
    // a stranger that makes it change often costs a look at them every kUnheardLookMs at most.
    const uint32_t changes = m_pDiscovery != nullptr ? m_pDiscovery->GetChangeCount() : 0;
    if (changes == m_nChangesSeen || m_lastUnheardLook.Elapsed() < kUnheardLookMs)
        return CRequestsAside::Looking::AtLearning;
    m_nChangesSeen = changes;
    m_lastUnheardLook.Start();
    return CRequestsAside::Looking::AtAll;
}

// A hub's first request in the look fixes the verdict for all its requests in that look, so Judge
// runs once per hub. Example: hub 7 has three requests waiting and the first is judged
// WaitLearning. Then an expired second request is refused while the others are kept. Had the
// verdict been Serve, all three would be served in order.
CRequestsAside::Outcome CService::JudgeWaiting(CMessage& request, uint32_t hostId, bool expired,
                                               std::map<uint32_t, Verdict>& verdicts) {
    auto verdict = verdicts.find(hostId);
    if (verdict == verdicts.end())
        verdict = verdicts.emplace(hostId, Judge(request)).first;
    if (verdict->second == Verdict::Serve) {
        Serve(request);
        return CRequestsAside::Outcome::Done;
    }
    const bool waits = verdict->second == Verdict::WaitLearning || verdict->second == Verdict::WaitUnheard;
    if (waits && !expired)
        return CRequestsAside::Outcome::Keep;
    Refuse(request);
    return CRequestsAside::Outcome::Done;
}
