// CRudpReplyRoute: the port a reply leaves from, and the memory of where requests came.
#include "objects/rudp/RudpReplyRoute.h"

#include "foundation/Message.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/RudpSocket.h"

#include <array>

namespace {

// A request as its reply names it: the requester's address, reply port, slot and cookie.
struct RequestKey {
    uint32_t m_nAddress = 0;
    uint16_t m_nReplyPort = 0;
    uint16_t m_nSlot = 0;
    uint32_t m_nCookie = 0;

    bool operator==(const RequestKey&) const = default;
};

// A place per hash of the key: a newer request whose key falls on the same place takes it.
class RememberedRequests {
public:
    static RememberedRequests& Instance() {
        static RememberedRequests requests;
        return requests;
    }

    void Remember(const RequestKey& key, const std::shared_ptr<CRudpReplyRoute>& route) {
        Entry& entry = m_entries[PlaceOf(key)];
        std::lock_guard hold(m_lock);
        entry.m_key = key;
        entry.m_pRoute = route;
    }

    std::shared_ptr<CRudpReplyRoute> Take(const RequestKey& key) {
        Entry& entry = m_entries[PlaceOf(key)];
        std::lock_guard hold(m_lock);
        if (!(entry.m_key == key))
            return nullptr;
        entry.m_key = RequestKey{};
        return std::move(entry.m_pRoute);
    }

private:
    struct Entry {
        RequestKey m_key;
        std::shared_ptr<CRudpReplyRoute> m_pRoute;
    };

    static size_t PlaceOf(const RequestKey& key) {
        uint64_t hash = (static_cast<uint64_t>(key.m_nAddress) << 32) ^ key.m_nCookie;
        hash ^= (static_cast<uint64_t>(key.m_nReplyPort) << 16) | key.m_nSlot;
        hash *= 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(hash >> 32) % kRememberedRequests;
    }

    std::mutex m_lock;
    std::array<Entry, kRememberedRequests> m_entries;  // guarded by m_lock
};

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

void RudpRememberRequest(const RudpDatagram& request, const std::shared_ptr<CRudpReplyRoute>& route) {
    RememberedRequests::Instance().Remember(
        RequestKey{request.GetSourceAddress(), request.GetReplyPort(), request.GetSlotIndex(), request.GetSlotCookie()},
        route);
}

std::shared_ptr<CRudpReplyRoute> RudpTakeReplyRoute(const CMessage& reply) {
    return RememberedRequests::Instance().Take(
        RequestKey{reply.GetReplyAddress(), reply.GetReplyWord1(), reply.GetReplyWord2(), reply.GetReplyDword()});
}
