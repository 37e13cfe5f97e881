// The web configuration server: listens on its port and answers one
// connection at a time on the thread that runs it.
//
// That thread reads the requests of every connection waiting at once: a
// connection's request is answered once it has come whole, so a client that
// sends nothing or sends slowly holds up nobody but itself. Each connection
// has a deadline for its whole request (10 s by default) and one for its whole
// answer, and its request's header and body are bounded; overrunning one ends
// that connection alone, with a trace. The connections waiting hold places:
// 64 at most, one address at most half of them, and when every place is
// taken a newcomer frees the place of the connection that has sent nothing
// for longest, or is told the server is busy. The answers to an address that
// keeps guessing passwords are held back as the login throttle says, while
// the others are answered. A failed accept is traced and
// tried again after 100 ms.
//
// Threading: Run blocks the calling thread until Stop, which any thread (or a
// signal-handling thread) may call, before, during or after a connection:
// Stop also ends the connection being answered, so Run returns at once. The
// object must outlive Run.
#pragma once

#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"
#include "platform/Poller.h"
#include "platform/Socket.h"
#include "webconfig/DocumentRoot.h"
#include "webconfig/HttpRequest.h"
#include "webconfig/LoginCookie.h"
#include "webconfig/LoginPassword.h"
#include "webconfig/Session.h"
#include "webconfig/Settings.h"
#include "webconfig/TelnetClient.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
    // Connections that wait for their request to come whole, at most.
    static constexpr std::uint32_t kPlaces = 64;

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
    // An accepted connection: reading its request, its answer held back a while when its
    // address keeps guessing passwords, then, once answered, closing. It is watched for what
    // comes while reading and closing.
    struct Connection {
        enum class State { kReading, kHeldBack, kClosing };

        platform::SocketHandle socket = platform::kInvalidSocket;
        platform::SockAddrIn peer;
        State state = State::kReading;
        // platform::SystemMonotonicMs: of the request, then when its answer is due, then of the close
        std::uint64_t deadlineMs = 0;
        RequestReader reader;
        platform::PlacesBeforeLogin::Place place;
    };
    using Connections = std::map<std::uint64_t, Connection>;  // by poller token, oldest first

    void ServeUntilStopped();
    // Waits for the listener and the connections until the next deadline; the tokens ready.
    void WaitForEvents(std::vector<std::uint64_t>& ready);
    void AcceptComing();
    void Admit(platform::SocketHandle client, const platform::SockAddrIn& peer);
    void LogAdmission(const platform::PlacesBeforeLogin::Admission& admission, std::uint32_t address);
    void CloseGivenWay();
    void OnReadable(Connections::iterator connection);
    void ReadRequest(Connections::iterator connection);
    // A request has come whole (or ended with this status): answered now, or held back for an
    // address that keeps guessing passwords, on no thread, so that it holds up nobody else.
    void RequestCame(Connections::iterator connection, RequestStatus status);
    void EndOverdue();
    // Answers the connection's request (with the status it came to) and begins its close.
    void Answer(Connections::iterator connection, RequestStatus status);
    void Serve(Connection& connection, RequestStatus status);
    // Ends a connection gracefully: no more sending, then what the client
    // still sends is read and dropped until it closes or the linger time is up,
    // so that the answer is not cut off by a reset.
    void BeginClose(Connections::iterator connection);
    void Close(Connections::iterator connection);
    void CloseAll();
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
    platform::Poller m_poller;
    // The following belong to the thread that runs the server.
    platform::PlacesBeforeLogin m_places{{kPlaces, platform::PlacesBeforeLogin::HalfOf(kPlaces), false}};
    Connections m_connections;
    std::uint64_t m_lastToken = 0;
    std::vector<std::uint64_t> m_givenWay;  // connections that gave their place to a newcomer
    std::mutex m_currentLock;
    platform::SocketHandle m_current = platform::kInvalidSocket;  // guarded by m_currentLock
};

}  // namespace webconfig
