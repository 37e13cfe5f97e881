// CAPServer: the accept loop of the console service.
#include "directors/ap/APServer.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/APSettings.h"
#include "foundation/FramedChannel.h"
#include "foundation/OutsideInputLine.h"
#include "foundation/TaggedRecord.h"
#include "objects/net/SockAddr.h"
#include "platform/Socket.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

TRACE_MODULE_OF(trace_modules::kApServer);

namespace {

// This is the stack size handed to CAppThread for the accept thread.
constexpr uint32_t kStackSize = 5000;

}  // namespace

// Each address's share of the places before log-in is HalfOf(maxConnections). kMostWaitMs bounds
// how long a connection may wait aside.
CAPServer::CAPServer(const SAPClientOptions& options, uint32_t maxConnections)
    : CAppThread(kStackSize, 0, "APServer", 0),
      m_options(options),
      m_nMaxConnections(maxConnections),
      m_placesBeforeLogIn({maxConnections, platform::PlacesBeforeLogin::HalfOf(maxConnections), false,
                           platform::PlacesBeforeLogin::kMostWaitMs}) {}

CAPServer::~CAPServer() { StopAndWait(); }

// SetAny binds every local address on the port. A zero result from Listen means success and clears
// any earlier failure text.
bool CAPServer::Listen(uint16_t port) {
    CSockAddr address;
    address.SetAny(port);
    if (m_listener.Listen(address) == 0) {
        m_listenFailure.clear();
        return true;
    }
    const int error = platform::LastSocketError();
    // The text has the form "port 9998: Address already in use (error N)", with N the socket error
    // code.
    m_listenFailure = "port " + std::to_string(port) + ": " + platform::SocketErrorText(error) + " (error " +
                      std::to_string(error) + ")";
    return false;
}

uint16_t CAPServer::GetPort() const {
    platform::SockAddrIn address{};
    // The port is read back from the socket because Listen(0) lets the system pick it. NetToHost16
    // converts it from network byte order.
    if (!m_listener.IsOpen() || platform::GetLocalAddress(m_listener.GetHandle(), &address) != 0)
        return 0;
    return platform::NetToHost16(address.port);
}

// The order of these steps matters. m_bRun is cleared under m_pauseLock so that Pause, whose
// predicate reads it under that lock, cannot miss the wake. Shutdown makes a blocked Accept
// return. Close runs only after Join, once the thread no longer uses the socket.
void CAPServer::StopAndWait() {
    {
        std::lock_guard<std::mutex> lock(m_pauseLock);
        m_bRun = 0;
    }
    m_pauseWake.notify_all();
    m_placesBeforeLogIn.StopWaiting();
    m_listener.Shutdown();
    Join();
    m_listener.Close();
}

uint32_t CAPServer::Run() {
    while (m_bRun)
        AcceptOne();
    TRACE_INFO("Exiting APServer Thread!\n");
    return 0;
}

void CAPServer::AcceptOne() {
    auto stream = std::make_unique<CAPConnStream>();
    CSockAddr peer;
    // A failed accept after m_bRun was cleared is the shutdown and is not traced. Any other
    // failure pauses before the next try, so a lasting error does not spin the thread.
    if (m_listener.Accept(stream.get(), &peer) != 0) {
        if (!m_bRun)
            return;
        TRACE_ERROR("APServer: accept failed (%d); trying again\n", platform::LastSocketError());
        Pause();
        return;
    }
    // A raw pointer is kept for the callback that shuts the connection down when a later newcomer
    // displaces it.
    CAPConnStream* connection = stream.get();
    // Held for the wait aside, if the newcomer has one.
    auto waiting = std::make_shared<std::unique_ptr<CAPConnStream>>(std::move(stream));
    m_placesBeforeLogIn.AdmitThen(
        peer.GetAddress(), [connection] { connection->Shutdown(); },
        [this, waiting, peer](platform::PlacesBeforeLogin::Admission admission) {
            // The stream is moved out of the shared holder, leaving the holder empty.
            Settle(std::move(*waiting), peer, std::move(admission));
        });
}

void CAPServer::Settle(std::unique_ptr<CAPConnStream> stream, const CSockAddr& peer,
                       platform::PlacesBeforeLogin::Admission admission) {
    TraceAdmission(admission, peer);
    // No held place means the admission was refused, so the reply names the limit and the
    // connection is closed.
    if (!admission.place.IsHeld()) {
        Refuse(*stream, admission.outcome);
        return;
    }
    // On allocation failure the stream and the admission are released when Settle returns.
    auto* client = new (std::nothrow)
        CAPClientThread(std::move(stream), peer, m_options, m_pThrottle, std::move(admission.place));
    if (client == nullptr)
        return;
    // The server keeps no pointer to the client thread it starts.
    client->Start();
}

void CAPServer::Refuse(CAPConnStream& stream, platform::PlacesBeforeLogin::Outcome outcome) const {
    // For example, with 10 connections a per-address refusal names HalfOf(10), while a full
    // service names 10.
    const bool share = outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare;
    char text[64];
    std::snprintf(
        text, sizeof text, share ? ap::kAddressShareFormat : ap::kServiceFullFormat,
        static_cast<unsigned>(share ? platform::PlacesBeforeLogin::HalfOf(m_nMaxConnections) : m_nMaxConnections));
    CTaggedRecord refusal;
    CFramedChannel channel;
    channel.AttachStream(&stream);
    // A fresh connection's send buffer takes the reply at once; the time-out only bounds a peer
    // that lies about its window.
    stream.SetWriteTimeout(m_options.writeTimeoutMs);
    // Both refusals go out as a session-0 reply with kServiceFullCode. The send result is ignored
    // because the stream is closed next either way.
    if (ap::MakeReply(refusal, 0, ap::kServiceFullCode, text))
        (void)channel.SendFrame(refusal);
    stream.ShutdownAndClose();
}

void CAPServer::TraceAdmission(const platform::PlacesBeforeLogin::Admission& admission, const CSockAddr& peer) const {
    using Outcome = platform::PlacesBeforeLogin::Outcome;
    char address[32] = "";
    peer.FormatDotted(address);
    if (admission.outcome == Outcome::AddressHoldsItsShare)
        TRACE_INFO_FROM(peer.GetAddress(),
                        "APServer: %s holds half of the places before log-in; closing the new connection\n", address);
    if (admission.outcome == Outcome::Full)
        TRACE_INFO_FROM(peer.GetAddress(), "APServer: %u connections already; closing the new one\n",
                        m_nMaxConnections);
    // A displacement is traced against the displaced address, and the newcomer's address is named
    // in the text.
    if (admission.outcome == Outcome::Displaced)
        TRACE_INFO_FROM(admission.displacedAddress,
                        "APServer: %s has not logged in; a new connection from %s takes its place\n",
                        platform::DottedAddress(admission.displacedAddress).c_str(), address);
}

void CAPServer::Pause() {
    std::unique_lock<std::mutex> lock(m_pauseLock);
    // The predicate ends the wait at once when StopAndWait clears m_bRun, and it guards against
    // spurious wakes.
    m_pauseWake.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs), [this] { return m_bRun == 0; });
}

void TraceListenFailure(const CAPServer& server) {
    TRACE_ERROR("ERROR: Unable to start AP server!\n");
    TRACE_ERROR("ERROR: AP server %s\n", server.GetListenFailure().c_str());
}

namespace {

CAPServer* StartWith(const SAPSettings& settings) {
    // A port setting of 0 switches the service off, unlike Listen(0), which picks a free port.
    if (settings.port == 0) {
        TRACE_INFO("NOTE: AP server is switched off (\"%s\" is 0)\n", kAPPortValue);
        return nullptr;
    }
    SAPClientOptions options;
    options.sessions.masterUserPrefix = settings.masterUserPrefix;
    options.sessions.maxSessions = settings.maxSessions;
    // The server stays owned by a unique pointer until it listens, so a failed Listen destroys it.
    auto server = std::make_unique<CAPServer>(options, settings.maxConnections);
    if (!server->Listen(settings.port)) {
        TraceListenFailure(*server);
        return nullptr;
    }
    server->Start();
    TRACE_INFO("NOTE: AP server is running!\n");
    // Ownership passes to the caller.
    return server.release();
}

}  // namespace

CAPServer* StartAPServer() { return StartWith(ReadAPSettings()); }

CAPServer* StartAPServer(uint32_t port) {
    const SAPSettings read = ReadAPSettings();
    // Only the port comes from the argument. The connection limit, the session limit and the
    // master prefix are read from the settings.
    return StartWith(MakeAPSettings(port, read.maxConnections, read.maxSessions, read.masterUserPrefix.c_str()));
}
