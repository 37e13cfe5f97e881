// The listener and its accept loop.
#include "webconfig/Server.h"

#include "webconfig/Session.h"
#include "webconfig/SocketStreams.h"
#include "webconfig/TclInterpreter.h"
#include "webconfig/WebLog.h"

#include <chrono>
#include <thread>

namespace webconfig {
namespace {

constexpr int kAcceptRetryMs = 100;
// How long a closing connection waits for the client to close its side, so
// that the answer is not cut off by a reset.
constexpr int kLingerMs = 100;

void SleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Ends a connection gracefully: no more sending, then what the client still
// sends is read and dropped until it closes or the linger time is up.
void CloseGracefully(platform::SocketHandle client) {
    platform::ShutdownSocket(client, platform::ShutdownDirection::Send);
    char drain[1024];
    while (platform::WaitReadable(client, kLingerMs) > 0 && platform::ReceiveBytes(client, drain, sizeof drain) > 0) {
    }
    platform::CloseSocket(client);
}

}  // namespace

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
    m_services.pause = SleepMs;
}

Server::~Server() {
    if (m_listener != platform::kInvalidSocket)
        platform::CloseSocket(m_listener);
}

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
        platform::ListenSocket(m_listener, 5) != 0) {
        m_log.Printf("ERROR: Unable to listen on port %d! (%d)", m_options.settings.port, platform::LastSocketError());
        return false;
    }
    platform::SockAddrIn bound;
    if (platform::GetLocalAddress(m_listener, &bound) == 0)
        m_port = platform::NetToHost16(bound.port);
    m_password.WarnIfDefault(m_log);
    return true;
}

void Server::Run() {
    m_log.Printf("Wait for request...");
    while (!m_stopping) {
        platform::SockAddrIn peer;
        const platform::SocketHandle client = platform::AcceptSocket(m_listener, &peer);
        if (client == platform::kInvalidSocket) {
            if (m_stopping)
                break;
            m_log.Printf("ERROR: Accept failed! (%d)", platform::LastSocketError());
            SleepMs(kAcceptRetryMs);
            continue;
        }
        Answer(client, peer);
    }
    TclInterpreter::EndThread();
    m_log.Printf("End!");
}

void Server::Stop() {
    m_stopping = true;
    if (m_listener != platform::kInvalidSocket)
        platform::ShutdownSocket(m_listener, platform::ShutdownDirection::Both);
    std::lock_guard<std::mutex> guard(m_currentLock);
    if (m_current != platform::kInvalidSocket)
        platform::ShutdownSocket(m_current, platform::ShutdownDirection::Both);
}

bool Server::TakeAsCurrent(platform::SocketHandle client) {
    std::lock_guard<std::mutex> guard(m_currentLock);
    if (m_stopping)
        return false;
    m_current = client;
    return true;
}

void Server::ClearCurrent() {
    std::lock_guard<std::mutex> guard(m_currentLock);
    m_current = platform::kInvalidSocket;
}

void Server::Answer(platform::SocketHandle client, const platform::SockAddrIn& peer) {
    if (!TakeAsCurrent(client)) {
        platform::CloseSocket(client);
        return;
    }
    if (platform::SetSendTimeout(client, m_options.sendTimeoutMs) != 0)
        m_log.Printf("Warning: Unable to set the send time-out! (%d)", platform::LastSocketError());
    SocketByteSource input(client, m_options.readTimeoutMs);
    SocketPageOutput output(client);
    Session session(m_services, input, output, platform::NetToHost32(peer.address), platform::NetToHost16(peer.port));
    session.Run();
    (void)output.Flush();
    ClearCurrent();
    CloseGracefully(client);
}

}  // namespace webconfig
