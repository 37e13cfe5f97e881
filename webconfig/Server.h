// The web configuration server: listens on its port and answers one
// connection at a time on the thread that runs it.
//
// Each connection has a deadline for its whole request (10 s by default) and
// a send time-out, so a client that sends or reads nothing holds the server
// no longer than that. A failed accept is traced and tried again after 100 ms.
//
// Threading: Run blocks the calling thread until Stop, which any thread (or a
// signal-handling thread) may call, before, during or after a connection:
// Stop also ends the connection being answered, so Run returns at once. The
// object must outlive Run.
#pragma once

#include "platform/LoginThrottle.h"
#include "platform/Socket.h"
#include "webconfig/DocumentRoot.h"
#include "webconfig/LoginCookie.h"
#include "webconfig/LoginPassword.h"
#include "webconfig/Session.h"
#include "webconfig/Settings.h"
#include "webconfig/TelnetClient.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace webconfig {

class WebLog;

struct ServerOptions {
    std::string root;               // the document root folder
    WebSettings settings;           // port 0 picks a free port
    std::uint32_t bindAddress = 0;  // host order; 0 for every local address
    bool debug = false;
    int readTimeoutMs = 10000;
    int sendTimeoutMs = 10000;
    TelnetLimits telnet;
};

class Server {
public:
    Server(ServerOptions options, WebLog& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; false (traced) when the port cannot be had.
    [[nodiscard]] bool Listen();
    // The port listened on, once Listen succeeded.
    std::uint16_t Port() const { return m_port; }

    // Answers connections until Stop.
    void Run();
    void Stop();

private:
    void Answer(platform::SocketHandle client, const platform::SockAddrIn& peer);
    // Makes client the connection that Stop ends; false when Stop came first.
    [[nodiscard]] bool TakeAsCurrent(platform::SocketHandle client);
    void ClearCurrent();

    ServerOptions m_options;
    WebLog& m_log;
    DocumentRoot m_root;
    LoginCookie m_cookie;
    LoginPassword m_password;
    platform::LoginThrottle m_throttle;
    SessionServices m_services;  // the above, as every session sees them
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_currentLock;
    platform::SocketHandle m_current = platform::kInvalidSocket;  // guarded by m_currentLock
};

}  // namespace webconfig
