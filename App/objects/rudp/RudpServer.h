// CRudpServer: the receiving R/UDP endpoint of a service thread. It delivers
// requests and one-way messages to its thread and hands every reply it
// receives to the request waiting for it (RudpRouteReply).
//
// Threading: owned by its service thread, which loops on WaitForMsg;
// Interrupt (from any thread) makes the wait fail so the thread can end.
#pragma once

#include <cstdint>

#include "foundation/Message.h"
#include "objects/rudp/RudpSocket.h"

class CRudpServer : public CRudpSocket {
public:
    explicit CRudpServer(const char* name);
    ~CRudpServer() override;

    // Waits (timeoutMs, -1 = without limit) for one request or message and
    // parses it into message, with the reply header (source address, reply
    // port, slot and cookie), the kind byte and the delivery flag.
    [[nodiscard]] bool WaitForMsg(CMessage* message, int32_t timeoutMs);

protected:
    // Level below 3: refused, not delivered. Protocol version other than 7:
    // ignored. A reply: routed to its waiting request, acknowledged with the
    // routing's verdict, not delivered. Anything else: delivered, and
    // acknowledged ("A") when its kind asks for it.
    FilterVerdict Filter(RudpDatagram& datagram) override;
};
