// The template HTTP server's listener, its places and its connections.
#include "updateserver/http/HttpServer.h"

#include <algorithm>
#include <utility>

#include "platform/Thread.h"
#include "platform/ThreadStart.h"
#include "updateserver/archive/DebugLog.h"

namespace updateserver {

namespace {

// Connections wait in this queue until the serving thread accepts them; a
// burst of clients (a browser's parallel requests, a few hundred clients at
// once) must not overflow it, or the extra ones wait a second for their
// connection to be tried again.
constexpr int kBacklog = 511;
constexpr uint64_t kListenerToken = 0;
// At most this many connections are accepted before the ready ones are served.
constexpr int kMostAcceptedAtOnce = 64;
// How long accepting pauses after a failed accept (out of descriptors, say).
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// How often the connections' deadlines are checked.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);

}  // namespace

// Backslashes in the root become '/' and a '/' is added at its end unless the root is empty, so
// "pages\docs" becomes "pages/docs/", while "" stays "" and means the archive's root.
HttpServer::HttpServer(const archive::FileArchiveReader& reader, const HttpSettings& settings)
    : m_reader(reader), m_settings(settings) {
    // The root is kept with '/' separators and a '/' at its end.
    for (char& c : m_settings.documentRoot) {
        if (c == '\\')
            c = '/';
    }
    if (!m_settings.documentRoot.empty() && m_settings.documentRoot.back() != '/')
        m_settings.documentRoot += '/';
}

HttpServer::~HttpServer() { Stop(); }

// Fails without side effects when the port is 0, the thread already runs or the poller did not
// open. A Listen that fails part way closes whatever socket it opened, so a later Start begins
// clean.
bool HttpServer::Start() {
    if (m_settings.port == 0 || m_thread.joinable() || !m_poller.IsOpen())
        return false;
    if (!Listen()) {
        if (m_listener != platform::kInvalidSocket)
            platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        return false;
    }
    ARCHIVE_DEBUG("Start HTTP Server. Root path='%s'\n", m_settings.documentRoot.c_str());
    m_bAccepting = true;
    m_bRunning = true;
    // The flags are set before the thread starts, because ServeLoop reads them from its first
    // pass.
    m_thread = platform::StartThread([this] { ServeLoop(); });
    return true;
}

bool HttpServer::Listen() {
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    // The steps run in order and stop at the first failure. The listener is made non-blocking so
    // that AcceptComing's loop ends on a would-block error instead of stalling the serving thread.
    return m_listener != platform::kInvalidSocket && platform::SetLinger(m_listener, false, 1) == 0 &&
           platform::SetReuseAddress(m_listener, true) == 0 &&
           platform::BindSocket(m_listener, platform::MakeSockAddrIn(m_settings.bindAddress, m_settings.port)) == 0 &&
           platform::ListenSocket(m_listener, kBacklog) == 0 && platform::SetBlocking(m_listener, false) == 0 &&
           m_poller.Add(m_listener, platform::Poller::Interest::Read, kListenerToken);
}

uint16_t HttpServer::StartOnPortOrNext(int attempts) {
    const uint16_t first = m_settings.port;
    // For example, port 8080 with 3 attempts tries 8080, 8081 and 8082. Port 65534 with 5 attempts
    // tries only 65534 and 65535. When all fail, the settings' port is put back.
    for (int i = 0; i < attempts && first + i <= 65535; ++i) {
        m_settings.port = static_cast<uint16_t>(first + i);
        if (Start())
            return m_settings.port;
    }
    m_settings.port = first;
    return 0;
}

void HttpServer::Stop() {
    if (!m_thread.joinable())
        return;
    // Wake breaks a Wait that may have no time-out. The listener and the connections are closed
    // only after join, because until then the serving thread owns them.
    m_bRunning = false;
    m_poller.Wake();
    m_thread.join();
    platform::CloseSocket(m_listener);
    m_listener = platform::kInvalidSocket;
    CloseAll();
}

void HttpServer::CloseAll() {
    m_connections.clear();
    m_heldFrom.clear();
    // Waiting entries hold bare handles, so they are closed here by hand; connections in
    // m_connections are released by clearing the map.
    for (const Waiting& waiting : m_waiting)
        platform::CloseSocket(waiting.socket);
    m_waiting.clear();
}

void HttpServer::ServeLoop() {
    (void)platform::SetCurrentThreadName("HTTPServer");
    std::vector<uint64_t> ready;
    while (m_bRunning.load()) {
        // Waiting is timed only while there are deadlines to sweep or a paused accept to resume.
        // Otherwise it blocks until the listener or Stop's Wake stirs it.
        const bool timed = !m_connections.empty() || !m_bAccepting;
        const int count = m_poller.Wait(ready,
                                        timed ? static_cast<int>(kSweepInterval.count()) : platform::kWaitForever);
        if (count < 0) {
            ARCHIVE_DEBUG("HTTP server: waiting for connections failed, tried again in %d ms\n",
                          static_cast<int>(kAcceptRetryPause.count()));
            std::this_thread::sleep_for(kAcceptRetryPause);
        }
        for (const uint64_t id : ready) {
            if (id == kListenerToken)
                AcceptComing();
            else
                OnReady(id);
        }
        const Clock::time_point now = Clock::now();
        if (now >= m_nextSweep) {
            EndOverdue(now);
            ResumeAcceptingWhenDue(now);
            m_nextSweep = now + kSweepInterval;
        }
    }
}

void HttpServer::AcceptComing() {
    // At most 64 accepts happen per round, so ready connections are served between bursts.
    // Would-block means the queue is drained. Any other error pauses accepting, and a socket that
    // cannot be made non-blocking is closed and skipped.
    for (int i = 0; i < kMostAcceptedAtOnce && m_bAccepting; ++i) {
        platform::SockAddrIn peer;
        const platform::SocketHandle socket = platform::AcceptSocket(m_listener, &peer);
        if (socket == platform::kInvalidSocket) {
            if (platform::LastSocketError() != platform::kErrWouldBlock)
                PauseAccepting(Clock::now());
            return;
        }
        if (platform::SetBlocking(socket, false) != 0) {
            platform::CloseSocket(socket);
            continue;
        }
        Admit(socket, peer);
    }
}

void HttpServer::PauseAccepting(Clock::time_point now) {
    ARCHIVE_DEBUG("HTTP server: accept failed (%d), tried again in %d ms\n", platform::LastSocketError(),
                  static_cast<int>(kAcceptRetryPause.count()));
    // The listener leaves the poller so that a lasting error, such as running out of descriptors,
    // cannot wake Wait again and again. The timed wait lets the sweep resume accepting later.
    m_poller.Remove(m_listener);
    m_bAccepting = false;
    m_resumeAccepting = now + kAcceptRetryPause;
}

void HttpServer::ResumeAcceptingWhenDue(Clock::time_point now) {
    if (m_bAccepting || now < m_resumeAccepting)
        return;
    // If the listener cannot be re-added, accepting stays paused for another interval.
    m_bAccepting = m_poller.Add(m_listener, platform::Poller::Interest::Read, kListenerToken);
    if (!m_bAccepting)
        m_resumeAccepting = now + kAcceptRetryPause;
}

void HttpServer::Admit(platform::SocketHandle socket, const platform::SockAddrIn& peer) {
    const uint32_t address = platform::NetToHost32(peer.address);
    // The address's share is checked first. With maxConnections 4 the share is 2, so a third
    // connection from one address waits even while places are free. Displacing uses Forget rather
    // than End, so the freed place goes to this newcomer and not to the waiting queue.
    if (HeldFrom(address) < Share() && (m_connections.size() < m_settings.maxConnections || DisplaceSilentLongest())) {
        Open(socket, peer);
        return;
    }
    Wait(socket, peer);
}

void HttpServer::Open(platform::SocketHandle socket, const platform::SockAddrIn& peer) {
    // Ids start at 1 and only grow, so none equals kListenerToken (0), and the map's order is the
    // order of opening.
    const uint64_t id = ++m_lastId;
    if (!m_poller.Add(socket, platform::Poller::Interest::Read, id)) {
        platform::CloseSocket(socket);
        return;
    }
    auto connection = std::make_unique<HttpConnection>(socket, peer, m_reader, m_settings);
    ++m_heldFrom[connection->PeerAddress()];
    m_connections.emplace(id, std::move(connection));
    // A request that came with the connection is served without waiting to be told.
    OnReady(id);
}

void HttpServer::Wait(platform::SocketHandle socket, const platform::SockAddrIn& peer) {
    const uint32_t address = platform::NetToHost32(peer.address);
    // With maxWaiting 0 the queue is always empty, MakeRoomToWait finds no address and every
    // newcomer that must wait is closed.
    if (m_waiting.size() >= m_settings.maxWaiting && !MakeRoomToWait(address)) {
        ARCHIVE_DEBUG("OnAcceptConnection(cli=0x%X:%d): its address has the most connections waiting, closed\n",
                      address, platform::NetToHost16(peer.port));
        platform::CloseSocket(socket);
        return;
    }
    m_waiting.push_back({socket, peer});
}

bool HttpServer::MakeRoomToWait(uint32_t address) {
    std::unordered_map<uint32_t, size_t> waitingFrom;
    for (const Waiting& waiting : m_waiting)
        ++waitingFrom[platform::NetToHost32(waiting.peer.address)];
    const auto most = std::max_element(waitingFrom.begin(), waitingFrom.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // An empty queue has no entry to give up.
    if (most == waitingFrom.end())
        return false;
    const uint32_t mostWaiting = most->first;
    const auto own = waitingFrom.find(address);
    // The newcomer loses ties. With waiting counts A:3 and B:2, a newcomer from B makes A's newest
    // entry close, but a newcomer from A, or one from B when B also has 3, is refused.
    if (own != waitingFrom.end() && own->second >= most->second)
        return false;
    const auto newest = std::find_if(m_waiting.rbegin(), m_waiting.rend(), [mostWaiting](const Waiting& waiting) {
        return platform::NetToHost32(waiting.peer.address) == mostWaiting;
    });
    ARCHIVE_DEBUG("Connection of 0x%X closed: its address has the most connections waiting\n", mostWaiting);
    platform::CloseSocket(newest->socket);
    // std::next(newest).base() is the forward iterator to the same element the reverse iterator
    // points at.
    m_waiting.erase(std::next(newest).base());
    return true;
}

void HttpServer::OnReady(uint64_t id) {
    const auto found = m_connections.find(id);
    // An id from the ready list may belong to a connection that was ended earlier in the same
    // round, so a missing id is ignored.
    if (found == m_connections.end())
        return;
    HttpConnection& connection = *found->second;
    const HttpConnection::State before = connection.GetState();
    const HttpConnection::State after = connection.OnReady();
    if (after == HttpConnection::State::Ended) {
        End(found);
        return;
    }
    // The poller's interest changes only on the step from reading to sending. If that change
    // fails, the connection is ended, because otherwise it would never be woken to write.
    if (before == HttpConnection::State::Reading && after == HttpConnection::State::Sending &&
        !m_poller.Change(connection.Socket(), platform::Poller::Interest::Write, id))
        End(found);
}

void HttpServer::End(Connections::iterator connection) {
    Forget(connection);
    OpenWaiting();
}

void HttpServer::Forget(Connections::iterator connection) {
    const auto held = m_heldFrom.find(connection->second->PeerAddress());
    // Entries are removed at zero, so m_heldFrom holds only addresses that have places.
    if (held != m_heldFrom.end() && --held->second == 0)
        m_heldFrom.erase(held);
    m_connections.erase(connection);
}

void HttpServer::OpenWaiting() {
    while (m_connections.size() < m_settings.maxConnections) {
        // The first waiting entry whose address is under its share goes next. Entries from an
        // address at its share are passed over, so a later entry from another address may go ahead
        // of them.
        const auto first = std::find_if(m_waiting.begin(), m_waiting.end(), [this](const Waiting& waiting) {
            return HeldFrom(platform::NetToHost32(waiting.peer.address)) < Share();
        });
        if (first == m_waiting.end())
            return;
        // The entry is copied before it is erased, because erase invalidates first.
        const Waiting waiting = *first;
        m_waiting.erase(first);
        Open(waiting.socket, waiting.peer);
    }
}

void HttpServer::EndOverdue(Clock::time_point now) {
    for (auto connection = m_connections.begin(); connection != m_connections.end();) {
        // The next iterator is taken before End, because End erases the current entry.
        const auto next = std::next(connection);
        if (connection->second->IsOverdue(now)) {
            connection->second->TraceOverdue();
            End(connection);
        }
        connection = next;
    }
}

bool HttpServer::DisplaceSilentLongest() {
    auto silentLongest = m_connections.end();
    for (auto connection = m_connections.begin(); connection != m_connections.end(); ++connection) {
        // Only connections still reading a request can be displaced; one that is sending keeps its
        // place.
        if (connection->second->GetState() != HttpConnection::State::Reading)
            continue;
        if (silentLongest == m_connections.end() ||
            connection->second->LastHeard() < silentLongest->second->LastHeard())
            silentLongest = connection;
    }
    if (silentLongest == m_connections.end())
        return false;
    ARCHIVE_DEBUG("Connection of 0x%X closed: its request has not come and every place is taken\n",
                  silentLongest->second->PeerAddress());
    Forget(silentLongest);
    return true;
}

// Half the places, never less than 1: 256 gives 128, and 1 gives 1 instead of 0.
size_t HttpServer::Share() const { return std::max<size_t>(1, m_settings.maxConnections / 2); }

size_t HttpServer::HeldFrom(uint32_t address) const {
    const auto held = m_heldFrom.find(address);
    return held == m_heldFrom.end() ? 0 : held->second;
}

}  // namespace updateserver
