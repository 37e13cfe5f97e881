// The FTP listener and its sessions.
#include "updateserver/ftp/FtpServer.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/Thread.h"
#include "platform/ThreadStart.h"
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
constexpr std::string_view kTooManyClients = "421 Too many connections, try again later\r\n";
constexpr std::string_view kTooManyFromTheAddress = "421 Too many connections from your address, try again later\r\n";

}  // namespace

// maxClients is clamped before the narrowing cast, so a size_t above UINT32_MAX becomes UINT32_MAX
// rather than wrapping to a small count.
FtpServer::FtpServer(const archive::FileArchiveReader& reader, ServerLog& log, const FtpSettings& settings)
    : m_reader(reader),
      m_log(log),
      m_settings(settings),
      m_places({static_cast<uint32_t>(std::min<size_t>(settings.maxClients, UINT32_MAX)),
                static_cast<uint32_t>(settings.PlacesPerAddress()), true, platform::PlacesBeforeLogin::kMostWaitMs}) {}

// Stop returns at once when there is no accept thread, so destroying a server that never started
// does nothing.
FtpServer::~FtpServer() { Stop(); }

bool FtpServer::Start() {
    // A joinable accept thread also refuses a second start, even one whose loop has already ended.
    if (m_settings.port == 0 || m_bRunning.load() || m_acceptThread.joinable())
        return false;
    if (platform::SocketsStartup(0x0101) != 0)
        return false;
    m_listener = platform::OpenSocket(platform::SocketKind::Stream);
    // Each step runs only if every earlier step succeeded, so the first failure leaves the rest
    // untried.
    const bool listening = m_listener != platform::kInvalidSocket && platform::SetLinger(m_listener, false, 1) == 0 &&
                           platform::SetReuseAddress(m_listener, true) == 0 &&
                           platform::BindSocket(
                               m_listener, platform::MakeSockAddrIn(m_settings.bindAddress, m_settings.port)) == 0 &&
                           platform::ListenSocket(m_listener, kBacklog) == 0;
    // Undoes every step of Start, so a later Start begins from a closed listener and a balanced
    // sockets startup.
    if (!listening) {
        if (m_listener != platform::kInvalidSocket)
            platform::CloseSocket(m_listener);
        m_listener = platform::kInvalidSocket;
        platform::SocketsCleanup();
        return false;
    }
    m_log.Start();
    // Set before the thread starts, so the loop's first check of m_bRunning passes.
    m_bRunning = true;
    m_acceptThread = platform::StartThread([this] { AcceptLoop(); });
    return true;
}

void FtpServer::Stop() {
    if (!m_acceptThread.joinable())
        return;
    // Cleared before the listener is shut down. Any accept that returns from now on is seen by the
    // loop as the end.
    m_bRunning = false;
    m_places.StopWaiting();
    platform::ShutdownSocket(m_listener, platform::ShutdownDirection::Both);
    m_acceptThread.join();
    platform::CloseSocket(m_listener);
    m_listener = platform::kInvalidSocket;
    // Sessions are taken out under the lock and destroyed outside it, so no session's join runs
    // while m_sessionMutex is held.
    std::vector<std::unique_ptr<FtpSession>> sessions;
    {
        std::lock_guard lock(m_sessionMutex);
        sessions.swap(m_sessions);
    }
    // Every session is closed before any is destroyed. The joins then do not wait for each session
    // to end in turn.
    for (auto& session : sessions)
        session->Close();
    sessions.clear();  // joins every session's thread
    // The log stops only after every session's thread has been joined, because sessions write to
    // it until they end.
    m_log.Stop();
    platform::SocketsCleanup();
}

void FtpServer::AcceptLoop() {
    (void)platform::SetCurrentThreadName("FTPServer");
    while (m_bRunning.load()) {
        platform::SockAddrIn peer;
        const platform::SocketHandle control = platform::AcceptSocket(m_listener, &peer);
        // A connection accepted while Stop runs is closed, not admitted.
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
    // Host order matches the PORT address that HandlePort compares against.
    const uint32_t address = platform::NetToHost32(peer.address);
    // The first callback only shuts the socket down. The handle stays open for Refuse or the
    // session to close.
    m_places.AdmitThen(
        address, [control] { platform::ShutdownSocket(control, platform::ShutdownDirection::Both); },
        [this, control, address](platform::PlacesBeforeLogin::Admission admission) {
            Settle(control, address, std::move(admission));
        });
}

void FtpServer::Settle(platform::SocketHandle control, uint32_t address,
                       platform::PlacesBeforeLogin::Admission admission) {
    std::lock_guard lock(m_sessionMutex);
    // Ended sessions are freed before another is added, so m_sessions does not keep growing with
    // them.
    ReapEndedSessions();
    // Said before the client can see its refusal or the newcomer its greeting.
    LogAdmission(admission, address);
    if (!admission.place.IsHeld()) {
        Refuse(control, admission.outcome);
        return;
    }
    // The session is in m_sessions before its thread starts, so a Stop that swaps the vector out
    // also closes it.
    m_sessions.push_back(
        std::make_unique<FtpSession>(*this, control, address, m_reader, m_log, m_settings, std::move(admission.place)));
    // Counted before Start, so the session's SessionEnded decrement always follows this increment.
    const size_t count = ++m_clientCount;
    m_log.Say(SessionLog::kEveryClient, "Client connections=%zu\n", count);
    m_sessions.back()->Start();
}

void FtpServer::Refuse(platform::SocketHandle control, platform::PlacesBeforeLogin::Outcome outcome) {
    // Only the per-address outcome gets its own message; any other refusal gets the general one.
    const std::string_view reply = outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare
                                       ? kTooManyFromTheAddress
                                       : kTooManyClients;
    (void)platform::SetSendTimeout(control, m_settings.replyTimeoutMs);
    (void)platform::SendBytes(control, reply.data(), reply.size());
    // Closed whether or not the reply went out. The send time-out limits how long a client that
    // reads nothing can hold up the thread.
    platform::CloseSocket(control);
}

void FtpServer::LogAdmission(const platform::PlacesBeforeLogin::Admission& admission, uint32_t address) {
    using Outcome = platform::PlacesBeforeLogin::Outcome;
    const std::string displaced = platform::DottedAddress(admission.displacedAddress);
    // The outcomes are distinct values, so at most one of these lines is logged. An admitted
    // connection logs nothing here.
    if (admission.outcome == Outcome::AddressHoldsItsShare)
        m_log.Say(address, "Connection refused: %zu clients from %s already\n", m_settings.PlacesPerAddress(),
                  platform::DottedAddress(address).c_str());
    if (admission.outcome == Outcome::Full)
        m_log.Say(address, "Connection refused: %zu clients already\n", m_settings.maxClients);
    // Every session is logged in from its greeting, so the one that gives way is the most idle.
    if (admission.outcome == Outcome::Displaced)
        m_log.Say(admission.displacedAddress, "%s: Closed, as it has been idle longest and every place is taken\n",
                  displaced.c_str());
}

void FtpServer::SessionEnded() {
    // Runs on the session's thread without the mutex; the atomic decrement keeps the count exact.
    const size_t count = --m_clientCount;
    m_log.Say(SessionLog::kEveryClient, "Client connections=%zu\n", count);
}

void FtpServer::ReapEndedSessions() {
    // Destroying a session joins its thread, which by now is finishing its last steps after
    // setting the ended flag.
    std::erase_if(m_sessions, [](const std::unique_ptr<FtpSession>& session) { return session->HasEnded(); });
}

}  // namespace updateserver
