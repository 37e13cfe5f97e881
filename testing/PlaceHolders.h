// PlaceHolders: an attacker for tests that holds a server's places from a few loopback
// addresses (each up to a number of connections to a server on 127.0.0.1) and opens a new
// connection as each closes (refused, timed out or displaced), as fast as it can, from the same
// address or from a fresh one each time, so that a test can show what a legitimate client still
// gets while those addresses hold the places. The connections are silent unless the plan has them
// log in as they open, or send something now and then to look alive; whatever the server answers
// is read and dropped, once it has told a connection that holds a place from one it refuses.
//
// Threading: the constructor starts its thread; the destructor stops it and closes every
// connection. Opened may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

struct SHoldingPlan {
    uint16_t port = 0;
    std::vector<uint32_t> addresses;  // host order, in 127.0.0.0/8
    size_t each = 0;                  // connections each address keeps open
    std::string onOpen;               // sent as a connection opens (a log-in); empty: nothing
    std::string keepAlive;            // sent on every connection every keepAliveMs; empty: never
    int keepAliveMs = 1000;
    // When set, a connection that closed opens again from a fresh address, the next from here
    // on (host order, in 127.0.0.0/8); else from the address it had.
    uint32_t freshFrom = 0;
    // What the server sends a connection that it refuses before it closes it: a connection that
    // the server answered with anything else (a greeting) holds a place. Unset: any answer does.
    std::optional<std::string> refusal;
};

class PlaceHolders {
public:
    explicit PlaceHolders(SHoldingPlan plan);
    // Silent connections, `each` from every one of the addresses.
    PlaceHolders(uint16_t port, std::vector<uint32_t> addresses, size_t each);
    ~PlaceHolders();
    PlaceHolders(const PlaceHolders&) = delete;
    PlaceHolders& operator=(const PlaceHolders&) = delete;

    // Connections opened so far.
    [[nodiscard]] uint64_t Opened() const { return m_nOpened.load(); }
    // Connections open now that the server answered with anything but its refusal (a server that
    // greets each connection it admits: the places they hold).
    [[nodiscard]] uint64_t Held() const { return m_nHeld.load(); }
    // Whether `count` connections have opened within BecomesTrue's bound.
    [[nodiscard]] bool AwaitOpened(uint64_t count) const;

private:
    void Run();
    // Opens one missing connection.
    void Reopen();
    // The address the connection in that slot opens from now.
    [[nodiscard]] uint32_t AddressFor(size_t slot);
    [[nodiscard]] platform::SocketHandle Connect(uint32_t from) const;
    // Sends the keep-alive text on every connection when it is due.
    void KeepAlive();
    // Reads and drops what the server sent; closes the connections it closed.
    void DropClosed();
    // Reads what the server sent on the slot's connection; false when the server closed it.
    [[nodiscard]] bool ReadSome(size_t slot);
    // Whether what the slot's connection heard so far tells that it holds a place.
    [[nodiscard]] bool HeardAGreeting(size_t slot) const;
    // The slot's connection is closed; it is opened again.
    void Closed(size_t slot);
    // The slots whose connection is to be opened again.
    [[nodiscard]] size_t CountMissing() const;

    const SHoldingPlan m_plan;
    std::vector<platform::SocketHandle> m_sockets;  // used by the thread only
    std::vector<bool> m_reopening;                  // per slot, used by the thread only
    std::vector<std::string> m_heard;               // per slot, its first bytes; used by the thread only
    std::vector<bool> m_held;                       // per slot, since it opened; used by the thread only
    uint32_t m_nextFresh = 0;                       // used by the thread only
    uint64_t m_lastKeepAliveMs = 0;                 // used by the thread only
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nOpened{0};
    std::atomic<uint64_t> m_nHeld{0};
    std::thread m_thread;
};

}  // namespace testing_support
