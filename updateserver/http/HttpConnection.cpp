// One HTTP connection on a socket that never blocks.
#include "updateserver/http/HttpConnection.h"

#include "updateserver/archive/DebugLog.h"

namespace updateserver {

namespace {

// The answer is gathered up to this size before it is sent, so that a page
// goes out in few writes however it was put together.
constexpr size_t kOutputBuffer = 16 * 1024;
// Size of the stack buffer ReadOn fills on each receive call, so a longer request arrives over
// several turns of its loop.
constexpr size_t kReceiveBuffer = 4096;

// Separates a socket call that failed only because nothing can move right now from a real failure;
// it is checked only after a negative count.
bool WouldBlock() { return platform::LastSocketError() == platform::kErrWouldBlock; }

}  // namespace

// The session is built from m_peerAddress, which works because that member is declared before
// m_session. The first deadline is the read time-out, counted from construction.
HttpConnection::HttpConnection(platform::SocketHandle socket, const platform::SockAddrIn& peer,
                               const archive::FileArchiveReader& reader, const HttpSettings& settings)
    : m_socket(socket),
      m_peerAddress(platform::NetToHost32(peer.address)),
      m_settings(settings),
      m_session(m_peerAddress, platform::NetToHost16(peer.port), reader, settings),
      m_deadline(Clock::now() + std::chrono::milliseconds(settings.readTimeoutMs)),
      m_lastHeard(Clock::now()) {}

HttpConnection::~HttpConnection() {
    // Sending here means the client stopped taking its answer, so a zero linger makes the close
    // reset the connection and drop what is still queued; otherwise shutting the sending side lets
    // the client see the answer's end.
    if (m_state == State::Sending)
        (void)platform::SetLinger(m_socket, true, 0);
    else
        platform::ShutdownSocket(m_socket, platform::ShutdownDirection::Send);
    platform::CloseSocket(m_socket);
}

HttpConnection::State HttpConnection::OnReady() {
    switch (m_state) {
    case State::Reading:
        m_state = ReadOn();
        break;
    case State::Sending:
        m_state = SendOn();
        break;
    // An ended connection is left alone, so calling OnReady again changes nothing.
    case State::Ended:
        break;
    }
    return m_state;
}

// An ended connection is never overdue, so its owner does not trace one that already finished.
bool HttpConnection::IsOverdue(Clock::time_point now) const { return m_state != State::Ended && now >= m_deadline; }

void HttpConnection::TraceOverdue() const {
    if (m_state == State::Reading)
        ARCHIVE_DEBUG("Connection of 0x%X closed: its request did not come within %d ms\n", m_peerAddress,
                      m_settings.readTimeoutMs);
    else
        ARCHIVE_DEBUG("Connection of 0x%X closed: it took nothing of its answer for %d ms\n", m_peerAddress,
                      m_settings.writeTimeoutMs);
}

// Reads until the socket would block, because one readiness signal may cover several chunks. A
// zero count means the client closed.
HttpConnection::State HttpConnection::ReadOn() {
    char buffer[kReceiveBuffer];
    for (;;) {
        const int count = platform::ReceiveBytes(m_socket, buffer, sizeof buffer);
        if (count < 0 && WouldBlock())
            return State::Reading;
        if (count <= 0)
            return State::Ended;
        m_lastHeard = Clock::now();
        switch (m_session.Take({buffer, static_cast<size_t>(count)})) {
        case HttpSession::Progress::Reading:
            continue;
        case HttpSession::Progress::Answering:
            // The deadline switches from the read time-out to the write time-out, and sending
            // starts at once instead of waiting for the next readiness signal.
            m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.writeTimeoutMs);
            return SendOn();
        case HttpSession::Progress::Refused:
            return State::Ended;
        }
    }
}

HttpConnection::State HttpConnection::SendOn() {
    for (;;) {
        // Gathers more only once everything gathered has gone out; when the session has nothing
        // left, the answer is complete.
        if (m_sent == m_output.size() && !GatherAnswer())
            return State::Ended;
        const int sent = platform::SendBytes(m_socket, m_output.data() + m_sent, m_output.size() - m_sent);
        if (sent < 0 && WouldBlock())
            return State::Sending;
        if (sent <= 0)
            return State::Ended;
        m_sent += static_cast<size_t>(sent);
        // Each partial send restarts the window: with writeTimeoutMs 5000, a client that takes
        // some bytes every 4 s is never overdue.
        m_deadline = Clock::now() + std::chrono::milliseconds(m_settings.writeTimeoutMs);
    }
}

bool HttpConnection::GatherAnswer() {
    m_output.clear();
    m_sent = 0;
    // The size is checked before each piece, so the buffer can pass kOutputBuffer: with 10 KiB
    // gathered, an 8 KiB piece makes 18 KiB.
    while (m_output.size() < kOutputBuffer && m_session.NextAnswerPiece(m_output)) {
    }
    return !m_output.empty();
}

}  // namespace updateserver
