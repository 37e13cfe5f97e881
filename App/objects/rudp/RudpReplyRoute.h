// CRudpReplyRoute: the service endpoint whose port every try of a reply leaves from (the port
// its request came to, so that the requester takes it and acknowledges it there), and the
// process-wide memory of which endpoint each recent request came to, so that a reply sent
// from another thread (a pump that took the request over) leaves from the same port.
//
// Threading: the endpoint's service thread and the reply sender's thread both send through a
// route; its lock orders those sends against Detach, which the endpoint calls before it closes,
// so that nothing is sent from or counted in an endpoint that is gone. A route lives as long as
// the endpoint or a reply still holds it. The memory of requests is guarded by a lock of its own
// and is bounded: it holds kRememberedRequests at most, a newer request taking an older one's
// place.
#pragma once

#include "objects/net/InetAddr.h"
#include "objects/rudp/RudpPortStats.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class CMessage;
class CRudpSocket;
class RudpDatagram;

class CRudpReplyRoute {
public:
    explicit CRudpReplyRoute(CRudpSocket& endpoint);
    CRudpReplyRoute(const CRudpReplyRoute&) = delete;
    CRudpReplyRoute& operator=(const CRudpReplyRoute&) = delete;

    // Sends one try (from 0) of a reply from the endpoint's port and counts it in the endpoint's
    // statistics; false when the endpoint is gone or the send fell short.
    [[nodiscard]] bool SendTry(const CInetAddr& to, const uint8_t* bytes, size_t length, uint32_t attempt);
    // Counts in the endpoint's statistics, with the host as error host where the counter has one;
    // nothing once the endpoint is gone.
    void Count(RudpCounter counter, const CInetAddr& host);
    // The endpoint closes: from the return on, nothing is sent from it or counted in it.
    void Detach();

private:
    std::mutex m_lock;
    CRudpSocket* m_pEndpoint;  // guarded by m_lock
};

inline constexpr size_t kRememberedRequests = 4096;

// Remembers that the request came to the route's endpoint.
void RudpRememberRequest(const RudpDatagram& request, const std::shared_ptr<CRudpReplyRoute>& route);
// The route of the request the reply answers (by its reply header), forgotten as it is taken;
// null when no request of it is remembered.
[[nodiscard]] std::shared_ptr<CRudpReplyRoute> RudpTakeReplyRoute(const CMessage& reply);
