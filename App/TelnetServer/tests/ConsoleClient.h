// A raw TCP client of the console for tests: connects from a chosen loopback
// address, sends bytes, and waits (bounded) for texts to arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Socket.h"

class ConsoleClient {
public:
    static constexpr uint32_t kLoopback = 0x7F000001;
    // Another loopback address, which the console treats as a remote caller.
    static constexpr uint32_t kOtherLoopback = 0x7F000002;

    // Connects to 127.0.0.1:port from `from`; a receive buffer size above 0
    // is set before connecting (a small one makes a slow reader).
    ConsoleClient(uint16_t port, uint32_t from = kLoopback, int receiveBuffer = 0);
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    bool IsConnected() const { return m_connected; }
    bool Send(const std::string& bytes);
    // Reads until `text` has arrived since the last Take (true), or the time
    // is up or the server closed (false).
    bool WaitFor(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Reads until the server closes the connection; false when it stays open.
    bool WaitForClose(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Reads at most one byte, waiting up to `bound` for it: a reader that takes
    // a little now and then. False when the server closed or nothing came.
    bool ReadOneByte(std::chrono::milliseconds bound);
    // What arrived since the last Take.
    std::string Take();
    const std::string& Received() const { return m_received; }

private:
    // One read of what is waiting, at most `most` bytes; false when the
    // connection ended or the wait ran out.
    bool ReadSome(std::chrono::steady_clock::time_point deadline, size_t most = 4096);

    platform::SocketHandle m_socket = platform::kInvalidSocket;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
};
