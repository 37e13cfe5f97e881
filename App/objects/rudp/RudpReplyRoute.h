// CRudpReplyRoute: the service endpoint whose port every try of a reply leaves from, and where
// the requester's acknowledgements of it come back. A reply made on a service thread leaves from
// the port its request came to; one made elsewhere (a pump that took the request over) leaves
// from the port of the endpoint that last delivered a request (RudpServedLastRoute): a requester
// takes a reply from any port of the address it asked, so no reply depends on remembering where
// each request came, and no stranger's requests can crowd out what a real requester's reply
// needs.
//
// Threading: the endpoint's service thread and the reply sender's thread both send through a
// route; its lock orders those sends against Detach, which the endpoint calls before it closes,
// so that nothing is sent from or counted in an endpoint that is gone. A route lives as long as
// the endpoint or a reply still holds it. The route served last is guarded by a lock of its own.
#pragma once

#include "objects/net/InetAddr.h"
#include "objects/rudp/RudpPortStats.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class CRudpSocket;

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

// The route's endpoint delivered a request: replies made off the service threads leave from it.
void RudpServedBy(const std::shared_ptr<CRudpReplyRoute>& route);
// The route's endpoint closes: it is no longer the one served last.
void RudpServedNoMore(const CRudpReplyRoute& route);
// The route of the endpoint that delivered a request last; null when there is none.
[[nodiscard]] std::shared_ptr<CRudpReplyRoute> RudpServedLastRoute();
