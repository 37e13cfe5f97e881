// SocketWatch: one thread waits until any of many sockets has something to read, and each
// socket can be taken out of the watch and put back cheaply (without waking the watching
// thread), for sockets that another thread reads now and then.
//
// A socket is watched once: when it becomes readable it is reported once and then rests until
// Arm puts it back (a socket armed while it holds data is reported at once). Disarm takes it
// out without a report. Wake ends the current or next Wait early.
//
// Threading: Add, Arm, Disarm, Remove and Wake may be called from any thread; one thread waits.
// The caller keeps a socket open while it is added, and decides (under a lock of its own) who
// reads it: the watch only reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Socket.h"

namespace platform {

class SocketWatch {
public:
    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // False when the watch could not be made.
    [[nodiscard]] bool IsValid() const { return m_hWatch >= 0 && m_hWake >= 0; }
    // Adds the socket, armed, reporting tag; false on failure.
    [[nodiscard]] bool Add(SocketHandle socket, void* tag);
    [[nodiscard]] bool Arm(SocketHandle socket, void* tag);
    [[nodiscard]] bool Disarm(SocketHandle socket, void* tag);
    void Remove(SocketHandle socket);
    void Wake();
    // Waits up to milliseconds (kWaitForever: without limit) and returns the tags of the sockets
    // that became readable; empty after a time-out, a Wake or an error.
    [[nodiscard]] std::vector<void*> Wait(int milliseconds);

private:
    int m_hWatch = -1;
    int m_hWake = -1;
};

}  // namespace platform
