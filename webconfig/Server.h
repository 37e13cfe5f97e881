// The web configuration server: listens on its port and makes one page at a
// time on the thread that runs it; that thread never waits for a client.
//
// That thread reads the requests of every connection waiting at once: a
// connection's request is answered once it has come whole, so a client that
// sends nothing or sends slowly holds up nobody but itself. The answer is
// made whole at once and then sent as the client takes it, beside the
// requests and answers of the others, so a client that reads slowly holds up
// nobody either. Each connection has a deadline for its whole request (10 s by
// default), and its request's header and body are bounded; overrunning one
// ends that connection alone, with a trace. Its answer goes on for as long as
// the client takes it, however slowly, so that a download of any length is
// never cut while it is read: only a client that takes no byte of it for the
// send time-out (10 s by default) is let go, with a trace. An answer says its
// length, so a client that is let go knows its answer was cut. A page beyond
// what an answer may hold is answered with an error that names the limit. A
// connection whose request has come is not judged overdue for the time it
// waited while another's page was made: what it sent is read first.
// Once answered, a connection is closed gracefully, what the client still
// sends read and dropped for a short time and up to a few kilobytes, so that
// a client that sends a body that was refused costs little. The connections
// waiting or being answered hold places: 64 at most, one address at most half
// of them, and when every place is taken a newcomer frees the place of the
// connection that has sent nothing for longest, or is told the server is busy.
// The answers to an address that keeps guessing passwords are held back as
// the login throttle says, while the others are answered. A failed accept is
// traced and tried again after 100 ms.
//
// Threading: Run blocks the calling thread until Stop, which any thread (or a
// signal-handling thread) may call, before, during or after a connection; Run
// returns once the page being made, if any, is done. The object must outlive
// Run.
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
#include "webconfig/SocketStreams.h"
#include "webconfig/TelnetClient.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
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
    int sendTimeoutMs = 10000;  // how long an answer waits for its client to take a byte of it
    TelnetLimits telnet;
};

class Server {
public:
    // Connections that wait for their request to come whole or for their answer to be sent, at most.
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
    // address keeps guessing passwords, its answer being written, then, once answered, closing.
    // It is watched for what comes while reading and closing, and for room while writing.
    struct Connection {
        enum class State { kReading, kHeldBack, kWriting, kClosing };

        platform::SocketHandle socket = platform::kInvalidSocket;
        platform::SockAddrIn peer;
        State state = State::kReading;
        // platform::SystemMonotonicMs: of the request, then when its answer is due, then of the
        // answer's next byte taken, then of the close
        std::uint64_t deadlineMs = 0;
        RequestReader reader;
        platform::PlacesBeforeLogin::Place place;
        std::optional<SocketPageOutput> answer;  // while writing
        size_t dropped = 0;                      // what was read and dropped while closing
    };
    using Connections = std::map<std::uint64_t, Connection>;  // by poller token, oldest first

    void ServeUntilStopped();
    // Waits for the listener and the connections until the next deadline; the tokens ready, and
    // the time (platform::SystemMonotonicMs) they were found ready at.
    [[nodiscard]] std::uint64_t WaitForEvents(std::vector<std::uint64_t>& ready);
    void AcceptComing();
    void Admit(platform::SocketHandle client, const platform::SockAddrIn& peer);
    void LogAdmission(const platform::PlacesBeforeLogin::Admission& admission, std::uint32_t address);
    void CloseGivenWay();
    void OnReady(Connections::iterator connection);
    // Reads what has come of the connection's request, and goes on with it once it is whole
    // (or refused); true while more of it is to come.
    bool ReadRequest(Connections::iterator connection);
    // A request has come whole (or ended with this status): answered now, or held back for an
    // address that keeps guessing passwords, on no thread, so that it holds up nobody else.
    void RequestCame(Connections::iterator connection, RequestStatus status);
    // Goes on with the connections whose deadline had passed when the events were `sampled`, and
    // that were not ready then: a deadline that passed while another's page was being made is
    // judged only by the next events, so that a client that went on reading meanwhile is not
    // taken for one that stopped.
    void EndOverdue(std::uint64_t sampled);
    // Makes the answer to the connection's request (with the status it came to) and begins to
    // send it.
    void Answer(Connections::iterator connection, RequestStatus status);
    // Makes the answer, or, for a page beyond what an answer may hold, the error that says so.
    void Serve(Connection& connection, RequestStatus status);
    // Sends what the connection's socket takes of its answer, and gives the client the send
    // time-out from each byte it takes; once it is sent (or sending failed), begins the close.
    void SendAnswer(Connections::iterator connection);
    // Ends a connection whose answer could not be sent (in time), with a trace.
    void EndUnsent(Connections::iterator connection);
    // Ends a connection gracefully: no more sending, then what the client
    // still sends is read and dropped until it closes, the linger time is up or
    // the most that is dropped has been, so that the answer is not cut off by a
    // reset.
    void BeginClose(Connections::iterator connection);
    // Watches the connection for the interest alone; false (the connection closed) when it cannot.
    bool Watch(Connections::iterator connection, platform::Poller::Interest interest);
    void Close(Connections::iterator connection);
    void CloseAll();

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
};

}  // namespace webconfig
