// The session thread of the maintenance console.
#include "TelnetServer/maintenance/TTNetClient.h"

#include <algorithm>

#include "TelnetServer/maintenance/TTNetServer.h"
#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "platform/HashTurns.h"
#include "platform/LoginThrottle.h"

namespace {

// How long a session waits for input before it sends what was queued.
constexpr int kInputWaitMs = 50;
// The most bytes one Receive takes, and the size of its stack buffer.
constexpr int kReceiveChunk = 512;

}  // namespace

// Each client thread serves one connection after another from the server's Accept, releasing its
// place after each.
TelnetClient::TelnetClient(CTelnetServer& server, uint32_t index)
    : CAppThread(5000, 0, "TelnetClient", 0), m_server(server), m_index(index) {}

// After Stop, Close wakes a login wait held back by the throttle and shuts down a running
// session's socket, so Join need not wait out the session.
TelnetClient::~TelnetClient() {
    Stop(0);
    Close();
    Join();
}

// A connection without a socket ends the thread.
uint32_t TelnetClient::Run() {
    while (m_bRun) {
        CTelnetServer::SConnection connection = m_server.Accept();
        if (!connection.socket)
            break;
        Serve(std::move(connection));
        m_server.Release();
    }
    return 0;
}

// The send timeout is set before the first Send, so a client that stops reading makes Send come
// back short and mark the session broken. The socket is stored under m_socketLock because Close
// reads it from other threads.
void TelnetClient::Serve(CTelnetServer::SConnection connection) {
    (void)platform::SetSendTimeout(connection.socket->GetHandle(), static_cast<int>(m_server.Timings().writeTimeoutMs));
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_socket = std::move(connection.socket);
    }
    m_address = connection.address;
    const platform::PasswordClientScope passwordClient(m_address, m_socket->GetHandle());
    // Reset because the same thread serves several connections in turn.
    m_broken = false;
    m_placeBeforeLogin = std::move(connection.placeBeforeLogin);
    // A caller who gives way ends at once, also while its password is held back.
    m_placeBeforeLogin.GiveWayBy([this] { Close(); });
    // From here QueueText accepts texts for this session.
    m_connected = true;
    CTTNetCmds commands(*this, *this);
    CTelnetOptions options;
    const uint64_t connectedAt = platform::MonotonicMs();
    const std::string offer = options.Offer();
    Send(offer.data(), offer.size());
    commands.SendBanner();
    const bool open = commands.ShowLoginPrompt();
    // Each round sends what other threads queued, then waits up to 50 ms for input. The session
    // ends on log-out, a broken send, stop, a closed connection or the log-in timeout.
    while (open && m_bRun && !m_broken && !LoginExpired(commands, connectedAt)) {
        SendQueued();
        if (!ReceiveAndEdit(commands, options))
            break;
    }
    commands.EndSession();
    // Sends whatever is still queued before RemoveClient closes the socket.
    SendQueued();
    RemoveClient();
}

// A logged-in session never expires here. With the 30000 ms default, a caller connected at 1000 ms
// and not logged in expires at 31000 ms.
bool TelnetClient::LoginExpired(const CTTNetCmds& commands, uint64_t connectedAt) const {
    if (commands.IsLoggedIn())
        return false;
    return platform::MonotonicMs() - connectedAt >= m_server.Timings().loginTimeoutMs;
}

// Returns false to end the session. A wait that ends with nothing readable keeps it going.
bool TelnetClient::ReceiveAndEdit(CTTNetCmds& commands, CTelnetOptions& options) {
    m_placeBeforeLogin.Waiting();
    const int ready = m_socket->WaitForRead(kInputWaitMs);
    if (ready < 0)
        return false;
    if (ready == 0)
        return true;
    const int available = m_socket->BytesAvailable();
    if (available <= 0)
        return false;  // readable without bytes: the caller has gone
    char buffer[kReceiveChunk];
    const int received = m_socket->Receive(buffer, std::min(available, kReceiveChunk));
    if (received <= 0)
        return false;
    // Counts as hearing from the caller only once bytes really arrived.
    m_placeBeforeLogin.Heard();
    // Stops at the first broken send, so replies are not written to a dead connection.
    for (int i = 0; i < received && !m_broken; ++i) {
        std::string reply;
        const std::optional<uint8_t> data = options.Feed(static_cast<uint8_t>(buffer[i]), reply);
        if (!reply.empty())
            Send(reply.data(), reply.size());
        if (data && commands.Edit(*data) == CTTNetCmds::Next::LogOut)
            return false;
    }
    return true;
}

// Any short or failed count marks the session broken, with no retry. Every later Send then does
// nothing.
void TelnetClient::Send(const char* bytes, std::size_t length) {
    if (m_broken || length == 0)
        return;
    const int sent = m_socket->Send(bytes, static_cast<int>(length));
    if (sent == static_cast<int>(length))
        return;
    // A failed or stalled send: the caller is gone or does not read.
    m_broken = true;
}

// While the throttle asks for a delay, the check waits, but Close or a stop wakes it early and the
// log-in is refused. Success marks the place logged in, so it no longer gives way. Each refusal is
// noted, which lengthens later delays for that address.
bool TelnetClient::CheckLogin(const char* name, const char* candidate) {
    platform::LoginThrottle& throttle = m_server.Throttle();
    if (const uint32_t delay = throttle.DelayFor(m_address, platform::MonotonicMs())) {
        std::unique_lock<std::mutex> lock(m_holdLock);
        if (platform::WaitFor(lock, m_holdWake, delay, [this] { return m_broken.load() || !m_bRun; }))
            return false;
    }
    if (CHubCredentials::Instance().CheckLogin(name, candidate)) {
        m_placeBeforeLogin.LoggedIn();
        return true;
    }
    throttle.NoteRefusal(m_address, platform::MonotonicMs());
    return false;
}

// The queue is bounded by queuedTexts; an overflow is counted, not stored. Texts arriving when no
// caller is connected are ignored.
void TelnetClient::QueueText(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (!m_connected)
        return;
    if (m_queue.size() >= m_server.Timings().queuedTexts) {
        m_dropped.fetch_add(1);
        return;
    }
    m_queue.emplace_back(text, length);
}

void TelnetClient::QueueTrace(const char* text, std::size_t length) {
    if (m_traceLevel.load() > 0)
        QueueText(text, length);
}

// The queue is swapped out under the lock and sent outside it, so a slow send never blocks the
// threads that queue.
void TelnetClient::SendQueued() {
    std::deque<std::string> texts;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        texts.swap(m_queue);
    }
    for (const std::string& text : texts)
        Send(text.data(), text.size());
}

// Unrouting first stops dump text from arriving. Clearing m_connected under the queue lock makes
// any racing QueueText drop its text, so nothing stays queued for the next caller served by this
// thread.
void TelnetClient::RemoveClient() {
    CBoardDumpStream::Instance().Unroute(this);
    m_placeBeforeLogin.Release();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_connected = false;
        m_queue.clear();
    }
    m_traceLevel = 0;
    // Closed under m_socketLock, so a concurrent Close never uses a socket being reset.
    std::lock_guard<std::mutex> guard(m_socketLock);
    (void)m_socket->ShutdownAndClose();
    m_socket.reset();
    if (m_dropped.load() > 0)
        TRACE_ERROR("TelnetClient::RemoveClient: %llu texts dropped for a slow caller\n",
                    static_cast<unsigned long long>(m_dropped.load()));
}

// m_broken is set under m_holdLock before the notify, so a throttled CheckLogin cannot check its
// predicate between the two and miss the wake-up.
void TelnetClient::Close() {
    {
        std::lock_guard<std::mutex> guard(m_holdLock);
        m_broken = true;
    }
    m_holdWake.notify_all();
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_socket)
        (void)m_socket->Shutdown();
}
