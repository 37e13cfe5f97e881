// CRudpServer: the receiving R/UDP endpoint of a service thread. It delivers
// requests and one-way messages to its thread and hands every reply it
// receives to the request waiting for it (RudpRouteReply).
//
// The replies to the requests it delivers leave from its port (its CRudpReplyRoute; those made
// off the service threads from the port of the endpoint that delivered a request last) and are
// acknowledged to that port: the endpoint hands those acknowledgements to the reply sender as it
// reads them.
//
// Threading: owned by its service thread, which loops on WaitForMsg;
// Interrupt (from any thread) makes the wait fail so the thread can end.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Message.h"
#include "objects/rudp/RudpReplyRoute.h"
#include "objects/rudp/RudpSocket.h"

class CRudpReplySender;

class CRudpServer : public CRudpSocket {
public:
    explicit CRudpServer(const char* name);
    ~CRudpServer() override;

    // Waits (timeoutMs, -1 = without limit) for one request or message and
    // parses it into message, with the reply header (source address, reply
    // port, slot and cookie), the kind byte and the delivery flag.
    [[nodiscard]] bool WaitForMsg(CMessage* message, int32_t timeoutMs);
    // The reply sender whose replies this endpoint sends; null (the default) for the process's.
    // Set before the service thread starts.
    void SetReplySender(CRudpReplySender* sender) { m_pReplySender = sender; }
    // The route of the replies that leave from this endpoint's port.
    [[nodiscard]] const std::shared_ptr<CRudpReplyRoute>& GetReplyRoute() const { return m_pRoute; }

protected:
    // Level below 3: refused, not delivered. Protocol version other than 7:
    // ignored. A reply: routed to its waiting request, acknowledged with the
    // routing's verdict, not delivered. Anything else: delivered, and
    // acknowledged ("A") when its kind asks for it.
    FilterVerdict Filter(RudpDatagram& datagram) override;
    // Hands the acknowledgement of a reply sent from this port to the reply sender.
    bool TakeAcknowledgement(const CInetAddr& from, const uint8_t* ack) override;

private:
    CRudpReplySender* m_pReplySender = nullptr;
    std::shared_ptr<CRudpReplyRoute> m_pRoute = std::make_shared<CRudpReplyRoute>(*this);
};
