// SilentHolders: an attacker for tests that holds a number of silent TCP connections from one
// loopback address to a server on 127.0.0.1 and opens a new one as each closes (refused, timed
// out or displaced), as fast as it can, so that a test can show what a legitimate client still
// gets while two or more addresses hold a service's places before log-in.
//
// Threading: the constructor starts its thread; the destructor stops it and closes every
// connection. Opened and AwaitOpened may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

class SilentHolders {
public:
    SilentHolders(uint32_t from, uint16_t port, size_t count);
    ~SilentHolders();
    SilentHolders(const SilentHolders&) = delete;
    SilentHolders& operator=(const SilentHolders&) = delete;

    // Connections opened so far.
    [[nodiscard]] uint64_t Opened() const { return m_nOpened.load(); }
    // Waits (up to ten seconds) until `count` connections have been opened; false on the bound.
    [[nodiscard]] bool AwaitOpened(uint64_t count);

private:
    void Run();
    // Opens one missing connection.
    void Reopen();
    [[nodiscard]] platform::SocketHandle Connect() const;
    // Reads and drops what the server sent; closes the connections it closed.
    void DropClosed();

    const uint32_t m_from;
    const uint16_t m_port;
    std::vector<platform::SocketHandle> m_sockets;  // used by the thread only
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nOpened{0};
    std::mutex m_openedMutex;
    std::condition_variable m_opened;  // told under m_openedMutex each time one is opened
    std::thread m_thread;
};

}  // namespace testing_support
