// The FTP listener and its sessions.
#include "updateserver/ftp/FtpServer.h"

#include <algorithm>
#include <chrono>

#include "foundation/OutsideInputLine.h"
#include "platform/Thread.h"
#include "updateserver/ftp/FtpParser.h"
#include "updateserver/ftp/FtpSession.h"

namespace updateserver {

namespace {

// Connections wait in this queue while the accept thread starts the session
// of another; with a queue of 5, a burst of clients overflowed it and the
// extra ones waited a second for their connection to be tried again.
constexpr int kBacklog = 64;
// A failed accept is retried after this pause, so that one bad event never ends the service.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
constexpr char kTooManyClients[] = "421 Too many connections, try again later\r\n";

}  // namespace

FtpServer::FtpServer(const archive::FileArchiveReader& reader, ServerLog& log, const FtpSettings& settings)
    : m_reader(reader), m_log(log), m_settings(settings) {}

FtpServer::~FtpServer() { Stop(); }

bool FtpServer::Start() {
    if (m_settings.port == 0 || m_bRunning.load() || m_acceptThread.joinable())
        return false;
    if (platform::SocketsStartup(0x0101) != 0)
        return false;
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    const bool listening = m_listener != platform::kInvalidSocket &&
                           platform::SetLinger(m_listener, false, 1) == 0 &&
                           platform::SetReuseAddress(m_listener, true) == 0 &&
                           platform::BindSocket(m_listener, platform::MakeSockAddrIn(m_settings.bindAddress,
                                                                                     m_settings.port)) == 0 &&
                           platform::ListenSocket(m_listener, kBacklog) == 0;
    if (!listening) {
        if (m_listener != platform::kInvalidSocket)
            platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        platform::SocketsCleanup();
        return false;
    }
    m_bRunning = true;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void FtpServer::Stop() {
    if (!m_acceptThread.joinable())
        return;
    m_bRunning = false;
    platform::ShutdownSocket(m_listener, platform::ShutdownDirection::Both);
    m_acceptThread.join();
    platform::CloseSocket(m_listener);
    m_listener = platform::kInvalidSocket;
    std::vector<std::unique_ptr<FtpSession>> sessions;
    {
        std::lock_guard lock(m_sessionMutex);
        sessions.swap(m_sessions);
    }
    for (auto& session : sessions)
        session->Close();
    sessions.clear();  // joins every session's thread
    platform::SocketsCleanup();
}

void FtpServer::AcceptLoop() {
    (void)platform::SetCurrentThreadName("FTPServer");
    while (m_bRunning.load()) {
        platform::SockAddrIn peer;
        const platform::SocketHandle control = platform::AcceptSocket(m_listener, &peer);
        if (!m_bRunning.load()) {
            if (control != platform::kInvalidSocket)
                platform::CloseSocket(control);
            break;
        }
        if (control == platform::kInvalidSocket) {
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        Admit(control, peer);
    }
}

void FtpServer::Admit(platform::SocketHandle control, const platform::SockAddrIn& peer) {
    const uint32_t address = platform::NetToHost32(peer.address);
    std::lock_guard lock(m_sessionMutex);
    ReapEndedSessions();
    if (PlacesHeldFrom(address) >= m_settings.PlacesPerAddress()) {
        Refuse(control);
        LOG_FROM_SOURCE(m_log, address, "Connection refused: %zu clients from %s already\n", m_settings.PlacesPerAddress(),
                        platform::DottedAddress(address).c_str());
        return;
    }
    // An address with a client still to log in has its foot in the door
    // already: it displaces nobody, so that strangers cannot displace each
    // other round and round faster than a newcomer logs in.
    if (PlacesHeld() >= m_settings.maxClients && (HasNotLoggedInFrom(address) || !DisplaceOldestNotLoggedIn())) {
        Refuse(control);
        LOG_FROM_SOURCE(m_log, address, "Connection refused: %zu clients already\n", m_settings.maxClients);
        return;
    }
    m_sessions.push_back(std::make_unique<FtpSession>(*this, control, address, m_reader, m_log, m_settings));
    m_log.Printf("Client connections=%zu\n", ++m_clientCount);
    m_sessions.back()->Start();
}

void FtpServer::Refuse(platform::SocketHandle control) {
    (void)platform::SetSendTimeout(control, m_settings.replyTimeoutMs);
    (void)platform::SendBytes(control, kTooManyClients, sizeof kTooManyClients - 1);
    platform::CloseSocket(control);
}

size_t FtpServer::PlacesHeld() const {
    return static_cast<size_t>(
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto& session) { return session->HoldsPlace(); }));
}

size_t FtpServer::PlacesHeldFrom(uint32_t address) const {
    return static_cast<size_t>(std::count_if(m_sessions.begin(), m_sessions.end(), [address](const auto& session) {
        return session->HoldsPlace() && session->PeerAddress() == address;
    }));
}

bool FtpServer::HasNotLoggedInFrom(uint32_t address) const {
    return std::any_of(m_sessions.begin(), m_sessions.end(), [address](const auto& session) {
        return session->HoldsPlace() && !session->IsLoggedIn() && session->PeerAddress() == address;
    });
}

bool FtpServer::DisplaceOldestNotLoggedIn() {
    // Sessions stand in the order they were admitted.
    const auto oldest = std::find_if(m_sessions.begin(), m_sessions.end(), [](const auto& session) {
        return session->HoldsPlace() && !session->IsLoggedIn();
    });
    if (oldest == m_sessions.end())
        return false;
    m_log.Printf("%s: Closed, as it has not logged in and every place is taken\n",
                 platform::DottedAddress((*oldest)->PeerAddress()).c_str());
    (*oldest)->Close();
    return true;
}

void FtpServer::SessionEnded() { m_log.Printf("Client connections=%zu\n", --m_clientCount); }

void FtpServer::ReapEndedSessions() {
    std::erase_if(m_sessions, [](const std::unique_ptr<FtpSession>& session) { return session->HasEnded(); });
}

}  // namespace updateserver
