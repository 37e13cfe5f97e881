// SimControlServer: the far end's control channel, a TCP listener on
// 127.0.0.1 that takes one command line per connection (SimControlCommand.h),
// answers it and closes the connection.
//
// Threading and lifetime: one thread accepts and serves connections one at a
// time. A client that sends no full line within two seconds, sends more than
// a command's length, or connects from any address but 127.0.0.1 is closed
// alone. The destructor stops and joins the thread.
#pragma once

#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace platform {

class SimNetwork;

class SimControlServer {
public:
    explicit SimControlServer(SimNetwork& network);
    ~SimControlServer();
    SimControlServer(const SimControlServer&) = delete;
    SimControlServer& operator=(const SimControlServer&) = delete;

    // Listens on 127.0.0.1 at port (0: any free port) and starts the thread.
    [[nodiscard]] bool Start(std::uint16_t port, std::string* error);
    std::uint16_t GetPort() const { return m_port; }

private:
    void Serve();
    void ServeClient(SocketHandle client);

    SimNetwork& m_network;
    SocketHandle m_listener = kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace platform
