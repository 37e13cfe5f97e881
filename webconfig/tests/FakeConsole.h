// A stand-in for the hub's operator console in tests: a TCP server on
// 127.0.0.1 that greets with telnet option sequences, reads one command line
// and answers it, says nothing at all, or talks without end.
//
// Threading: the console runs one thread of its own from construction to
// destruction; the accessors may be called from any thread.
#pragma once

#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace webconfig_testing {

class FakeConsole {
public:
    enum class Manner { kAnswer, kSilent, kEndless };

    explicit FakeConsole(Manner manner);
    ~FakeConsole();
    FakeConsole(const FakeConsole&) = delete;
    FakeConsole& operator=(const FakeConsole&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Every byte the clients sent, in order.
    std::string Received() const;

    // What the console answers to a command line: its greeting, then this.
    static std::string AnswerTo(const std::string& line) { return "You said: " + line + "\r\n>"; }

private:
    void Serve();
    void Talk(platform::SocketHandle client);

    Manner m_manner;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::string m_received;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace webconfig_testing
