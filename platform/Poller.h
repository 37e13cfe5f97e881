// Poller: waits for any of many sockets to become readable or writable at
// once, at a cost that does not grow with the number of sockets watched.
// Each watched socket carries a token of the caller's, which its events give
// back. Another thread may wake a wait early.
//
// Threading: Add, Change, Remove and Wait belong to one thread, the one that
// owns the poller; Wake may be called from any thread. The sockets watched
// stay the caller's: closing one also ends its watch.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Socket.h"

namespace platform {

class Poller {
public:
    enum class Interest { Read, Write };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // False when the system could not give a poller; every call then fails.
    [[nodiscard]] bool IsOpen() const { return m_poll >= 0 && m_wake >= 0; }

    // Watches the socket for the interest; false when it cannot be watched.
    [[nodiscard]] bool Add(SocketHandle socket, Interest interest, uint64_t token);
    // Watches a socket already added for another interest.
    [[nodiscard]] bool Change(SocketHandle socket, Interest interest, uint64_t token);
    void Remove(SocketHandle socket);

    // Waits up to milliseconds (< 0: without end) and puts the tokens of the
    // sockets that are ready in `ready`: ready for what they are watched for,
    // or ended (closed by the peer, or failed), which their next read or
    // write tells. Their count, 0 on time-out or when woken, -1 on error.
    [[nodiscard]] int Wait(std::vector<uint64_t>& ready, int milliseconds);
    // Ends the current or next Wait at once.
    void Wake();

private:
    int m_poll = -1;
    int m_wake = -1;
};

}  // namespace platform
