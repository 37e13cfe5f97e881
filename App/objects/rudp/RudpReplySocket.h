// CRudpReplySocket: the endpoint on which one requesting thread receives the replies to its own
// requests. Each thread that makes a request gets one, opened on a port the system picks at the
// thread's first request and kept until the thread ends; the request names that port in its
// header. So a reply reaches the thread that waits for it without passing through another
// thread, and that thread acknowledges the reply itself.
//
// Between its thread's exchanges the socket is looked at by the process's late-reply watch (one
// thread for all reply sockets, RudpReplyWatch.h): a copy of a reply that comes after its
// exchange ended (the first acknowledgement was lost) is answered within a few milliseconds,
// with "N" as no slot waits for it, and so is anything else that asks for an acknowledgement
// while the watch looks (the next exchange's end at the latest). During an exchange the watch
// leaves the socket to its thread.
//
// Threading: a reply socket belongs to its thread (RudpThreadReplySocket), which brackets each
// exchange with BeginExchange and EndExchange; the watch reads it only between them, under the
// socket's read lock. It is destroyed when its thread ends, leaving the watch first.
#pragma once

#include "objects/rudp/RudpSocket.h"

#include <cstdint>
#include <mutex>

class CRudpReplySocket : public CRudpSocket {
public:
    explicit CRudpReplySocket(const char* name);
    ~CRudpReplySocket() override;

    // Opens the socket on a port the system picks and joins it to the late-reply watch.
    [[nodiscard]] bool Open();
    // The port the socket is bound to.
    [[nodiscard]] uint16_t GetPort() const { return m_nPort; }

    // The thread's exchange starts: the socket is read by its thread alone.
    void BeginExchange();
    // The exchange ended: the watch answers what comes to the socket.
    void EndExchange();

    // Receives for up to ms until target, the buffer a pending slot copies its reply into, has
    // its reply, or (when given) wakeAlso becomes readable; acknowledges every reply that comes
    // meanwhile as the routing judges it. True when target has its reply.
    [[nodiscard]] bool AwaitReply(const RudpDatagram& target, uint32_t ms, const InetSocket* wakeAlso = nullptr);

    // The watch's look: answers what waits on the socket, without waiting, unless its thread is
    // in an exchange (or just entering one).
    void AnswerLate();

protected:
    // A reply is routed to its waiting request, acknowledged with the routing's verdict and
    // delivered when it was taken (its slot takes it once, so it does not go by the duplicate
    // filter); anything else that asks for an acknowledgement is refused.
    FilterVerdict Filter(RudpDatagram& datagram) override;

private:
    uint16_t m_nPort = 0;
    std::mutex m_readLock;
    bool m_bInExchange = false;  // guarded by m_readLock
    bool m_bWatched = false;     // joined to the watch; set when opened, by the owning thread
};

// The calling thread's reply socket, opened at its first use; null when it cannot be opened
// (a later call tries again).
[[nodiscard]] CRudpReplySocket* RudpThreadReplySocket();
