// CRudpReplyEndpoint: the process's own endpoint for the replies to its requests. Its thread
// does nothing but hand each reply to the request waiting for it (RudpRouteReply), so a reply
// never waits behind a service thread that is itself busy, for instance with a nested request.
//
// Every request names the reply port in its header; RudpGetReplyPort is the port of the
// endpoint that Start made the process's reply endpoint. Start-up starts one before the first
// request; without one, requests fail without being sent.
//
// Threading: the owner starts and stops it; its thread receives until Stop, which interrupts
// the wait and joins. Any thread may read RudpGetReplyPort. The destructor stops it.
#pragma once

#include "foundation/AppThread.h"
#include "objects/rudp/RudpSocket.h"

#include <cstdint>

// The port of the started reply endpoint; 0 while none runs.
[[nodiscard]] uint16_t RudpGetReplyPort();

class CRudpReplyEndpoint : public CAppThread {
public:
    CRudpReplyEndpoint();
    ~CRudpReplyEndpoint() override;

    // Opens the endpoint on the port (0: one the system picks), starts its thread and makes it
    // the process's reply endpoint. False when the port cannot be opened or the thread made.
    [[nodiscard]] bool Start(uint16_t port);
    // Ends the thread and the endpoint; the process has no reply endpoint afterwards.
    void Stop();

    // The bound port; 0 before Start.
    [[nodiscard]] uint16_t GetPort() const { return m_nPort; }
    [[nodiscard]] CRudpPortStats& GetStats() { return m_receiver.GetStats(); }

protected:
    uint32_t Run() override;

private:
    // Routes replies and refuses everything else.
    class Receiver : public CRudpSocket {
    public:
        Receiver() : CRudpSocket("Replies") {}

    protected:
        FilterVerdict Filter(RudpDatagram& datagram) override;
    };

    Receiver m_receiver;
    uint16_t m_nPort = 0;
};
