// The listener, its accept loop and the connections waiting for their requests and answers.
#include "webconfig/Server.h"

#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "platform/HashTurns.h"
#include "webconfig/PageOutput.h"
#include "webconfig/Session.h"
#include "webconfig/SocketStreams.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/WebLog.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace webconfig {
namespace {

// The pause after a failed wait or a failed accept, so that an error that persists does not make
// the loop spin.
constexpr int kAcceptRetryMs = 100;
// Connections that have come while a page is being made wait in the listen
// queue: room for a few browsers' connections at once.
constexpr int kBacklog = 64;
// How long a closing connection waits for the client to close its side, and the most it reads
// and drops meanwhile: enough for what a client sent on after a request that was answered at
// once, little beside what a client that sends a refused body without end would have it read.
// Beyond that the connection is no longer read and is closed at the end of the linger time, so
// that such a client, which reconnects as soon as it is closed, costs one connection a linger
// time.
constexpr std::uint64_t kLingerMs = 100;
constexpr size_t kMostDropped = 16 * 1024;
// ServeUntilStopped treats this token as the listener, so no connection may be given it.
constexpr std::uint64_t kListenerToken = 0;
// What a newcomer is told when every place is taken.
constexpr std::string_view kBusyHeader = "HTTP/1.0 503 Service Unavailable\r\nContent-type: text/html\r\n";
// Its 14 bytes are the length that EndOfHeader writes for the busy answer.
constexpr std::string_view kBusyBody = "Server busy!\r\n";

void SleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Reads and drops what the client has sent already, up to kMostDropped bytes.
void DropArrived(platform::SocketHandle client) {
    char drain[kMostDropped];
    for (size_t dropped = 0; dropped < kMostDropped;) {
        const int count = platform::ReceiveBytes(client, drain, kMostDropped - dropped);
        if (count <= 0)
            return;
        dropped += static_cast<size_t>(count);
    }
}

// When a wait of ms from now ends: the clock reads whole milliseconds, so now may already be
// most of one past its reading, and a deadline one further keeps every wait at least ms long.
std::uint64_t DeadlineIn(std::uint64_t ms) { return platform::SystemMonotonicMs() + ms + 1; }

}  // namespace

// m_services holds pointers to this server's own members and settings, so every Session made in
// Serve shares the same root, cookie, password, throttle and log across connections.
Server::Server(ServerOptions options, WebLog& log) : m_options(std::move(options)), m_log(log), m_root(m_options.root) {
    m_services.root = &m_root;
    m_services.cookie = &m_cookie;
    m_services.password = &m_password;
    m_services.throttle = &m_throttle;
    m_services.log = &m_log;
    m_services.limits.maxBody = m_options.settings.maxBody;
    m_services.cookieTimeout = m_options.settings.cookieTimeout;
    m_services.debug = m_options.debug;
    m_services.telnet = m_options.telnet;
}

// Only the listener is closed here; the connections are closed by CloseAll at the end of Run.
Server::~Server() {
    if (m_listener != platform::kInvalidSocket)
        platform::CloseSocket(m_listener);
}

// Creates, binds, listens and makes the listener non-blocking, in that order. Any failure logs the
// last socket error and returns false, leaving the socket for the destructor to close. The
// listener is non-blocking so that AcceptComing can accept until the listener would block.
bool Server::Listen() {
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    if (m_listener == platform::kInvalidSocket) {
        m_log.Printf("ERROR: Unable to create the listening socket! (%d)", platform::LastSocketError());
        return false;
    }
    const platform::SockAddrIn address = platform::MakeSockAddrIn(m_options.bindAddress, m_options.settings.port);
    // A fixed port is taken again at once after a restart; a free port picked
    // by the system must not be shared, so it goes without reuse.
    const bool reuse = m_options.settings.port != 0;
    if ((reuse && platform::SetReuseAddress(m_listener, true) != 0) || platform::BindSocket(m_listener, address) != 0 ||
        platform::ListenSocket(m_listener, kBacklog) != 0 || platform::SetBlocking(m_listener, false) != 0) {
        m_log.Printf("ERROR: Unable to listen on port %d! (%d)", m_options.settings.port, platform::LastSocketError());
        return false;
    }
    // Reads the port back from the bound address, so that port 0 yields the port the system
    // picked.
    platform::SockAddrIn bound;
    if (platform::GetLocalAddress(m_listener, &bound) == 0)
        m_port = platform::NetToHost16(bound.port);
    // The default-password warning is given once the server can be reached.
    m_password.WarnIfDefault(m_log);
    return true;
}

// Listen must have succeeded first. Whether the loop ran or the listener could not be watched,
// every connection is closed and the thread's interpreter is ended before "End!" is logged.
void Server::Run() {
    m_log.Printf("Wait for request...");
    if (m_poller.Add(m_listener, platform::Poller::Interest::Read, kListenerToken))
        ServeUntilStopped();
    else
        m_log.Printf("ERROR: Unable to wait for connections! (%d)", platform::LastSocketError());
    CloseAll();
    TclInterpreter::EndThread();
    m_log.Printf("End!");
}

// Each round waits for events, handles each ready token, then ends the connections whose deadlines
// had passed at the time sampled after the wait.
void Server::ServeUntilStopped() {
    std::vector<std::uint64_t> ready;
    while (!m_stopping) {
        const std::uint64_t sampled = WaitForEvents(ready);
        for (const std::uint64_t token : ready) {
            if (token == kListenerToken) {
                AcceptComing();
                continue;
            }
            // A ready token whose connection was closed earlier in the same round, for example one
            // that gave way to a newcomer, is no longer found and is skipped.
            const auto connection = m_connections.find(token);
            if (connection != m_connections.end())
                OnReady(connection);
        }
        EndOverdue(sampled);
    }
}

// Waits until the nearest deadline among all connections, or forever when there are none. For
// example, a soonest deadline of 5030 at 5000 gives 30 ms, and a deadline already past gives 0. A
// connection held back is not in the poller, so only its deadline wakes the loop for it.
std::uint64_t Server::WaitForEvents(std::vector<std::uint64_t>& ready) {
    int waitMs = platform::kWaitForever;
    if (!m_connections.empty()) {
        const auto soonest = std::min_element(
            m_connections.begin(), m_connections.end(),
            [](const auto& a, const auto& b) { return a.second.deadlineMs < b.second.deadlineMs; });
        const std::uint64_t now = platform::SystemMonotonicMs();
        waitMs = soonest->second.deadlineMs <= now ? 0 : static_cast<int>(soonest->second.deadlineMs - now);
    }
    // A failed wait is logged and followed by a pause, and the round goes on with whatever ready
    // holds.
    if (m_poller.Wait(ready, waitMs) < 0) {
        m_log.Printf("ERROR: Unable to wait for connections! (%d)", platform::LastSocketError());
        SleepMs(kAcceptRetryMs);
    }
    return platform::SystemMonotonicMs();
}

// Stops when the listener would block or the server is stopping. Any other error is logged and
// followed by a pause; the listener stays watched, so the next wait tries again.
void Server::AcceptComing() {
    // A bounded number at once, so that connections that keep coming hold up no request.
    for (std::uint32_t accepted = 0; accepted < kPlaces; ++accepted) {
        platform::SockAddrIn peer;
        const platform::SocketHandle client = platform::AcceptSocket(m_listener, &peer);
        if (client != platform::kInvalidSocket) {
            Admit(client, peer);
            continue;
        }
        if (platform::LastSocketError() == platform::kErrWouldBlock || m_stopping)
            return;
        m_log.Printf("ERROR: Accept failed! (%d)", platform::LastSocketError());
        SleepMs(kAcceptRetryMs);
        return;
    }
}

// The client is made non-blocking because it is read and written only when the poller reports it
// ready, until the socket would block.
void Server::Admit(platform::SocketHandle client, const platform::SockAddrIn& peer) {
    if (platform::SetBlocking(client, false) != 0) {
        platform::CloseSocket(client);
        return;
    }
    const std::uint32_t address = platform::NetToHost32(peer.address);
    // The callback captures this connection's token. When PlacesBeforeLogin calls it, the token is
    // queued in m_givenWay, and CloseGivenWay closes the queued connections, including any
    // displaced by this very admission.
    const std::uint64_t token = ++m_lastToken;
    platform::PlacesBeforeLogin::Admission admission = m_places.Admit(address,
                                                                      [this, token] { m_givenWay.push_back(token); });
    LogAdmission(admission, address);
    CloseGivenWay();
    // A newcomer without a held place, or one the poller cannot watch, receives the 503 busy
    // answer and is closed at once.
    if (!admission.place.IsHeld() || !m_poller.Add(client, platform::Poller::Interest::Read, token)) {
        DropArrived(client);
        const std::string busy = std::string(kBusyHeader) + EndOfHeader(kBusyBody.size()) + std::string(kBusyBody);
        (void)platform::SendBytes(client, busy.data(), busy.size());
        platform::CloseSocket(client);
        return;
    }
    admission.place.Waiting();
    // The request must arrive before the read timeout ends; EndOverdue handles it otherwise.
    const std::uint64_t deadline = DeadlineIn(static_cast<std::uint64_t>(m_options.readTimeoutMs));
    m_connections.emplace(
        token, Connection{client, peer, Connection::State::kReading, deadline, RequestReader(m_services.limits),
                          std::move(admission.place), std::nullopt, 0});
}

// Logs only the displaced, per-address-share and full outcomes; other outcomes log nothing here.
void Server::LogAdmission(const platform::PlacesBeforeLogin::Admission& admission, std::uint32_t address) {
    using Outcome = platform::PlacesBeforeLogin::Outcome;
    const std::string peer = platform::DottedAddress(address);
    if (admission.outcome == Outcome::Displaced)
        LOG_FROM_SOURCE(m_log, admission.displacedAddress,
                        "%s: Closed, as its request has not come and every place is taken",
                        platform::DottedAddress(admission.displacedAddress).c_str());
    if (admission.outcome == Outcome::AddressHoldsItsShare)
        LOG_FROM_SOURCE(m_log, address, "%s: Connection refused: %u connections from its address already", peer.c_str(),
                        platform::PlacesBeforeLogin::HalfOf(kPlaces));
    if (admission.outcome == Outcome::Full)
        LOG_FROM_SOURCE(m_log, address, "%s: Connection refused: %u connections already", peer.c_str(), kPlaces);
}

// Looked up again, because a queued connection may already have been closed; the queue is emptied
// afterwards.
void Server::CloseGivenWay() {
    for (const std::uint64_t token : m_givenWay) {
        const auto connection = m_connections.find(token);
        if (connection != m_connections.end())
            Close(connection);
    }
    m_givenWay.clear();
}

// A closing connection drains what arrives, counting at most kMostDropped bytes. The connection
// closes when the client closes or an error other than would-block occurs. Once the limit is
// reached, it is no longer watched and waits out its linger deadline in EndOverdue.
void Server::OnReady(Connections::iterator connection) {
    switch (connection->second.state) {
    case Connection::State::kReading:
        (void)ReadRequest(connection);
        return;
    case Connection::State::kHeldBack:
        return;  // not watched
    case Connection::State::kWriting:
        return SendAnswer(connection);
    case Connection::State::kClosing: {
        Connection& closing = connection->second;
        char drain[kMostDropped];
        const int count = platform::ReceiveBytes(closing.socket, drain, kMostDropped - closing.dropped);
        // A would-block read returns -1, which counts as 0 bytes here.
        closing.dropped += static_cast<size_t>(std::max(count, 0));
        if (count == 0 || (count < 0 && platform::LastSocketError() != platform::kErrWouldBlock))
            Close(connection);
        else if (closing.dropped >= kMostDropped)
            m_poller.Remove(closing.socket);
        return;
    }
    }
}

// Returns true when the socket would block before the reader has decided, meaning the request is
// still awaited. It returns false once RequestCame has run. A receive error counts as a failed
// request, and a closed client lets End decide whether what came is whole.
bool Server::ReadRequest(Connections::iterator connection) {
    Connection& reading = connection->second;
    char buffer[16384];
    for (;;) {
        const int count = platform::ReceiveBytes(reading.socket, buffer, sizeof buffer);
        if (count < 0 && platform::LastSocketError() == platform::kErrWouldBlock)
            return true;
        if (count > 0)
            reading.place.Heard();
        std::optional<RequestStatus> status = RequestStatus::kFailed;
        if (count >= 0)
            status = count == 0 ? reading.reader.End() : reading.reader.Take(std::string_view(buffer, count));
        if (status) {
            RequestCame(connection, *status);
            return false;
        }
    }
}

// Only complete requests are throttled. A delay takes the connection out of the poller until its
// new deadline, when EndOverdue answers it as complete.
void Server::RequestCame(Connections::iterator connection, RequestStatus status) {
    Connection& came = connection->second;
    const std::uint32_t address = platform::NetToHost32(came.peer.address);
    const std::uint32_t delay = status == RequestStatus::kComplete
                                    ? m_throttle.DelayFor(address, platform::MonotonicMs())
                                    : 0;
    if (delay == 0)
        return Answer(connection, status);
    m_poller.Remove(came.socket);
    came.state = Connection::State::kHeldBack;
    came.deadlineMs = DeadlineIn(delay);
}

// next is taken before the connection is handled, because Answer and Close may erase the current
// element; erasing it does not invalidate iterators to other elements.
void Server::EndOverdue(std::uint64_t sampled) {
    for (auto connection = m_connections.begin(); connection != m_connections.end();) {
        const auto next = std::next(connection);
        if (connection->second.deadlineMs > sampled) {
            connection = next;
            continue;
        }
        switch (connection->second.state) {
        case Connection::State::kReading:
            // Its request may have come whole while the server was making another's page.
            if (ReadRequest(connection))
                Answer(connection, RequestStatus::kFailed);
            break;
        case Connection::State::kHeldBack:
            Answer(connection, RequestStatus::kComplete);
            break;
        // No bytes were sent within the send timeout, so the answer is given up.
        case Connection::State::kWriting:
            EndUnsent(connection);
            break;
        case Connection::State::kClosing:
            Close(connection);
            break;
        }
        connection = next;
    }
}

// The whole page is made into the output before sending starts. If Watch fails, the connection has
// already been closed and erased, so SendAnswer must not run.
void Server::Answer(Connections::iterator connection, RequestStatus status) {
    Connection& answered = connection->second;
    answered.answer.emplace(answered.socket);
    Serve(answered, status);
    answered.state = Connection::State::kWriting;
    answered.deadlineMs = DeadlineIn(static_cast<std::uint64_t>(m_options.sendTimeoutMs));
    if (Watch(connection, platform::Poller::Interest::Write))
        SendAnswer(connection);
}

void Server::Serve(Connection& connection, RequestStatus status) {
    const std::uint32_t address = platform::NetToHost32(connection.peer.address);
    // A log-in whose client has gone costs no password hash.
    const platform::PasswordClientScope passwordClient(address, connection.socket);
    Session session(m_services, *connection.answer, address, platform::NetToHost16(connection.peer.port));
    session.Answer(status, connection.reader.Request());
    // A page over the output's limit is discarded and replaced by the session's too-large answer.
    if (!connection.answer->TooLarge())
        return;
    LOG_FROM_SOURCE(m_log, address, "%s:%d: The page is larger than %u bytes and is not sent!",
                    platform::DottedAddress(address).c_str(), platform::NetToHost16(connection.peer.port),
                    static_cast<unsigned>(SocketPageOutput::kMostHeld));
    connection.answer->Discard();
    session.AnswerPageTooLarge(SocketPageOutput::kMostHeld);
}

// The deadline is renewed only when bytes went out, so a client that reads slowly but steadily
// keeps its connection, while a stalled one times out. Any other progress waits for the next
// writable event.
void Server::SendAnswer(Connections::iterator connection) {
    SocketPageOutput& answer = *connection->second.answer;
    const std::uint64_t before = answer.Sent();
    const SocketPageOutput::Progress progress = answer.Send();
    if (answer.Sent() > before)
        connection->second.deadlineMs = DeadlineIn(static_cast<std::uint64_t>(m_options.sendTimeoutMs));
    if (progress == SocketPageOutput::Progress::kSent)
        BeginClose(connection);
    if (progress == SocketPageOutput::Progress::kFailed)
        EndUnsent(connection);
}

// Logs the failed or overdue answer, then lingers exactly as after a sent one.
void Server::EndUnsent(Connections::iterator connection) {
    const std::uint32_t address = platform::NetToHost32(connection->second.peer.address);
    LOG_FROM_SOURCE(m_log, address, "%s:%d: The answer could not be sent in time!",
                    platform::DottedAddress(address).c_str(), platform::NetToHost16(connection->second.peer.port));
    BeginClose(connection);
}

// Freeing the answer and releasing the place come first, so a newcomer can take the place.
// Shutting down the sending side lets the client see the end of the answer while what it sends on
// is drained for the linger time.
void Server::BeginClose(Connections::iterator connection) {
    Connection& closing = connection->second;
    closing.answer.reset();
    closing.place.Release();
    platform::ShutdownSocket(closing.socket, platform::ShutdownDirection::Send);
    closing.state = Connection::State::kClosing;
    closing.deadlineMs = DeadlineIn(kLingerMs);
    (void)Watch(connection, platform::Poller::Interest::Read);
}

// Changes the connection's interest by removing it and adding it again under the same token. On
// failure, the connection is closed and its iterator becomes invalid.
bool Server::Watch(Connections::iterator connection, platform::Poller::Interest interest) {
    m_poller.Remove(connection->second.socket);
    if (m_poller.Add(connection->second.socket, interest, connection->first))
        return true;
    Close(connection);
    return false;
}

// Removed from the poller before its socket is closed; erasing invalidates the iterator.
void Server::Close(Connections::iterator connection) {
    m_poller.Remove(connection->second.socket);
    platform::CloseSocket(connection->second.socket);
    m_connections.erase(connection);
}

void Server::CloseAll() {
    while (!m_connections.empty())
        Close(m_connections.begin());
}

// Waking the poller makes a blocked Wait return so that the loop sees m_stopping; AcceptComing
// checks the flag as well.
void Server::Stop() {
    m_stopping = true;
    m_poller.Wake();
}

}  // namespace webconfig
