// CRudpReplySocket: the endpoint on which one requesting thread receives the replies to its own
// requests. Each thread that makes a request gets one, opened on a port the system picks at the
// thread's first request and kept until the thread ends; the request names that port in its
// header. So a reply reaches the thread that waits for it without passing through another
// thread, and that thread acknowledges the reply itself.
//
// Threading: a reply socket belongs to its thread (RudpThreadReplySocket) and is used by no
// other; it is destroyed when its thread ends.
#pragma once

#include "objects/rudp/RudpSocket.h"

#include <cstdint>

class CRudpReplySocket : public CRudpSocket {
public:
    explicit CRudpReplySocket(const char* name);

    // Receives for up to ms until target, the buffer a pending slot copies its reply into, has
    // its reply; acknowledges every reply that comes meanwhile as the routing judges it. True
    // when target has its reply.
    [[nodiscard]] bool AwaitReply(const RudpDatagram& target, uint32_t ms);

protected:
    // A reply is routed to its waiting request, acknowledged with the routing's verdict and
    // delivered when it was taken; anything else that asks for an acknowledgement is refused.
    FilterVerdict Filter(RudpDatagram& datagram) override;
};

// The calling thread's reply socket, opened at its first use; null when it cannot be opened
// (a later call tries again).
[[nodiscard]] CRudpReplySocket* RudpThreadReplySocket();
