// The far end's control channel on the loopback address.
#include "platform/boards/SimControlServer.h"

#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/ThreadStart.h"
#include "platform/boards/SimControlCommand.h"
#include "platform/boards/SimNetwork.h"

namespace platform {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
// How long a client may take to send its command line.
constexpr int kClientTimeoutMs = 2000;
// The pause after an accept that failed for a reason other than shutdown.
constexpr std::uint32_t kRetryMs = 100;

// The answer, within one write time-out for the whole of it.
void SendAll(SocketHandle socket, const std::string& text) {
    (void)SendAllBytesWithin(socket, text.data(), text.size(), kClientTimeoutMs);
}

}  // namespace

SimControlServer::SimControlServer(SimNetwork& network) : m_network(network) {}

SimControlServer::~SimControlServer() {
    // m_stopping is set before the shutdown so that when the blocked accept returns, Serve ends
    // without its retry pause. join waits for Serve before the listener is closed.
    m_stopping = true;
    if (m_listener != kInvalidSocket)
        ShutdownSocket(m_listener, ShutdownDirection::Both);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener != kInvalidSocket)
        CloseSocket(m_listener);
}

bool SimControlServer::Start(std::uint16_t port, std::string* error) {
    m_listener = OpenSocket(SocketKind::Stream);
    // Address reuse is asked for only with a fixed port; port 0 lets the system choose a free
    // port.
    if (m_listener == kInvalidSocket || SetReuseAddress(m_listener, port != 0) != 0 ||
        BindSocket(m_listener, MakeSockAddrIn(kLoopback, port)) != 0 || ListenSocket(m_listener, 5) != 0) {
        if (error != nullptr)
            *error = "cannot listen on the control port 127.0.0.1:" + std::to_string(port) + ": " +
                     SocketErrorText(LastSocketError());
        return false;
    }
    SockAddrIn bound;
    // m_port records the port that was actually bound, which is how a caller learns the port the
    // system chose for port 0.
    if (GetLocalAddress(m_listener, &bound) == 0)
        m_port = NetToHost16(bound.port);
    // The thread starts only after a successful listen, so Serve always has a listening socket to
    // accept on.
    m_thread = StartThread([this] { Serve(); });
    return true;
}

void SimControlServer::Serve() {
    static_cast<void>(SetCurrentThreadName("SimNetControl"));
    while (!m_stopping) {
        SockAddrIn peer;
        // Clients are served one at a time on this thread, so a slow client delays the next one
        // for up to the client time-out per wait.
        const SocketHandle client = AcceptSocket(m_listener, &peer);
        if (client == kInvalidSocket) {
            if (!m_stopping)
                Sleep(kRetryMs);
            continue;
        }
        // Connections from anywhere other than the loopback address are closed without a reply.
        if (NetToHost32(peer.address) == kLoopback)
            ServeClient(client);
        CloseSocket(client);
    }
}

void SimControlServer::ServeClient(SocketHandle client) {
    std::string line;
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        // The length is checked before each wait, so with 256-byte reads the buffered text can
        // reach about 767 bytes before it is rejected.
        if (line.size() > kMaxSimCommandLength) {
            SendAll(client, "error: command longer than 512 characters\n");
            return;
        }
        // The 2000 ms time-out applies to each wait rather than the whole line; a time-out or stop
        // sends no reply.
        if (m_stopping || WaitReadable(client, kClientTimeoutMs) != 1)
            return;
        const int count = ReceiveBytes(client, buffer, sizeof buffer);
        // When the peer closes or a receive fails, the loop ends and the text received so far is
        // still run as a command without a line break.
        if (count <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    // Only the first line is run; bytes after the first line break are dropped, and a trailing
    // '\r' is removed so CRLF clients work.
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    SendAll(client, ExecuteSimCommand(m_network, line));
}

}  // namespace platform
