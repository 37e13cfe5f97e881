// CRudpReplyRoute: the port a reply leaves from, and the endpoint that delivered a request last.
#include "objects/rudp/RudpReplyRoute.h"

#include "objects/rudp/RudpSocket.h"

#include <atomic>

namespace {

struct ServedLast {
    std::mutex lock;
    std::shared_ptr<CRudpReplyRoute> route;  // guarded by lock
    // The same route, read without the lock to skip the update by an endpoint that served last
    // already.
    std::atomic<const CRudpReplyRoute*> raw{nullptr};
};

// Never destroyed: endpoints of static lifetime leave it as the process ends.
ServedLast& Served() {
    static auto* served = new ServedLast;
    return *served;
}

}  // namespace

CRudpReplyRoute::CRudpReplyRoute(CRudpSocket& endpoint) : m_pEndpoint(&endpoint) {}

bool CRudpReplyRoute::SendTry(const CInetAddr& to, const uint8_t* bytes, size_t length, uint32_t attempt) {
    std::lock_guard hold(m_lock);
    if (m_pEndpoint == nullptr || !m_pEndpoint->SendBytes(to, bytes, length))
        return false;
    m_pEndpoint->GetStats().CountTransmission(attempt);
    return true;
}

void CRudpReplyRoute::Count(RudpCounter counter, const CInetAddr& host) {
    std::lock_guard hold(m_lock);
    if (m_pEndpoint != nullptr)
        m_pEndpoint->GetStats().Count(counter, host.GetAddress(), host.GetPort());
}

void CRudpReplyRoute::Detach() {
    std::lock_guard hold(m_lock);
    m_pEndpoint = nullptr;
}

void RudpServedBy(const std::shared_ptr<CRudpReplyRoute>& route) {
    ServedLast& served = Served();
    if (served.raw.load(std::memory_order_relaxed) == route.get())
        return;
    std::lock_guard hold(served.lock);
    served.route = route;
    served.raw.store(route.get(), std::memory_order_relaxed);
}

void RudpServedNoMore(const CRudpReplyRoute& route) {
    ServedLast& served = Served();
    std::lock_guard hold(served.lock);
    if (served.route.get() != &route)
        return;
    served.route.reset();
    served.raw.store(nullptr, std::memory_order_relaxed);
}

std::shared_ptr<CRudpReplyRoute> RudpServedLastRoute() {
    ServedLast& served = Served();
    std::lock_guard hold(served.lock);
    return served.route;
}
