// CRequestsAside: keeping, bounding and reviewing the requests that wait for their hubs.
#include "objects/services/RequestsAside.h"

#include "foundation/Message.h"

#include <algorithm>

CRequestsAside::CRequestsAside() = default;

CRequestsAside::~CRequestsAside() = default;

std::unique_ptr<CMessage> CRequestsAside::Add(uint32_t hostId, const CMessage& request) {
    std::unique_ptr<CMessage> gaveWay;
    if (CountOf(hostId) >= kMaxPerHost) {
        gaveWay = TakeAt(std::find_if(m_requests.begin(), m_requests.end(),
                                      [hostId](const Waiting& waiting) { return waiting.hostId == hostId; }));
    } else if (m_requests.size() >= kMaxRequests) {
        gaveWay = TakeAt(m_requests.begin());
    }
    auto copy = std::make_unique<CMessage>(16, 16);
    copy->Assign(request);
    copy->SetKindByte(request.GetKindByte());
    copy->SetDeliveryFlag(request.GetDeliveryFlag());
    m_requests.push_back({hostId, CTickTimer(), std::move(copy)});
    UpdateCount();
    return gaveWay;
}

bool CRequestsAside::Holds(uint32_t hostId) const { return CountOf(hostId) != 0; }

size_t CRequestsAside::CountOf(uint32_t hostId) const {
    return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                             [hostId](const Waiting& waiting) { return waiting.hostId == hostId; }));
}

std::unique_ptr<CMessage> CRequestsAside::TakeAt(std::deque<Waiting>::iterator at) {
    std::unique_ptr<CMessage> taken = std::move(at->request);
    m_requests.erase(at);
    UpdateCount();
    return taken;
}

void CRequestsAside::Review(const Judge& judge) {
    for (auto waiting = m_requests.begin(); waiting != m_requests.end();) {
        const bool expired = waiting->since.Elapsed() >= kWaitMs;
        if (judge(*waiting->request, waiting->hostId, expired) == Outcome::Keep) {
            ++waiting;
            continue;
        }
        waiting = m_requests.erase(waiting);
    }
    UpdateCount();
}
