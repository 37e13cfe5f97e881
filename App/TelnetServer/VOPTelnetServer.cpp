// The operator console service: listener, client table and the log-in word.
#include "TelnetServer/VOPTelnetServer.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "TelnetServer/TelnetConnectionThread.h"
#include "foundation/OutsideInputLine.h"

namespace {

// Create, GetInstance and Destroy all take this lock, so the check for an existing instance and
// the setting of the pointer happen as one step, and GetInstance never sees a pointer that Destroy
// is clearing.
std::mutex g_instanceLock;
CVOPTelnetServer* g_pInstance = nullptr;  // guarded by g_instanceLock

// A failed accept is retried after this pause unless the server stops.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

}  // namespace

// Returns null rather than a second server when one exists already. Two threads calling at once
// cannot both succeed, because the test and the assignment share one lock.
CVOPTelnetServer* CVOPTelnetServer::Create(ICommandInterpreter& interpreter, uint32_t maxClients,
                                           const STelnetTimings& timings) {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_pInstance != nullptr)
        return nullptr;
    g_pInstance = new CVOPTelnetServer(interpreter, maxClients, timings);
    return g_pInstance;
}

CVOPTelnetServer* CVOPTelnetServer::GetInstance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_pInstance;
}

// The pointer is cleared under the lock, but the delete runs outside it. Deleting runs Shutdown,
// which joins the accept thread and closes every session, and GetInstance callers should not wait
// out that whole teardown.
void CVOPTelnetServer::Destroy() {
    CVOPTelnetServer* server = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        server = g_pInstance;
        g_pInstance = nullptr;
    }
    // When no instance exists, server is null and the delete does nothing.
    delete server;
}

// The admission rules get maxClients places in all and HalfOf(maxClients) as the share one address
// may hold with callers who have not logged in. The same HalfOf value is printed by TurnAway.
CVOPTelnetServer::CVOPTelnetServer(ICommandInterpreter& interpreter, uint32_t maxClients, const STelnetTimings& timings)
    : CAppThread(5000, 0, "CVOPTelnetServer", 0),
      m_interpreter(interpreter),
      m_timings(timings),
      m_maxClients(maxClients),
      m_placesBeforeLogin({maxClients, platform::PlacesBeforeLogin::HalfOf(maxClients), false,
                           platform::PlacesBeforeLogin::kMostWaitMs}) {}

CVOPTelnetServer::~CVOPTelnetServer() { Shutdown(); }

// The order matters. Clearing m_bRun first lets the accept loop leave once Accept fails. Shutting
// the listener down makes a blocked Accept return. Join then ensures no new session is pushed into
// m_clients while the table is closed and cleared.
void CVOPTelnetServer::Shutdown() {
    m_bRun = 0;
    m_placesBeforeLogin.StopWaiting();
    (void)m_listener.Shutdown();
    Join();
    std::lock_guard<std::mutex> guard(m_clientLock);
    for (auto& client : m_clients)
        client->Close();
    m_clients.clear();
}

// The login word is stored before listening, so the first caller already meets it. The accept
// thread starts only once Listen has succeeded.
bool CVOPTelnetServer::Start(const char* login, uint16_t port) {
    SetLogin(login);
    CSockAddr address;
    address.SetAny(port);
    if (m_listener.Listen(address) != 0) {
        TRACE_ERROR("CVOPTelnetServer::Start: Can't listen on port %u!\n", static_cast<unsigned>(port));
        return false;
    }
    platform::SockAddrIn bound;
    // With port 0 this reads the port the system chose. If the query fails, m_port stays 0.
    if (platform::GetLocalAddress(m_listener.GetHandle(), &bound) == 0)
        m_port = platform::NetToHost16(bound.port);
    CAppThread::Start();
    return true;
}

void CVOPTelnetServer::SetLogin(const char* word) {
    std::lock_guard<std::mutex> guard(m_loginLock);
    m_login = word != nullptr ? word : "";
}

// A null text counts as empty. It can never match, because an empty login word is refused before
// the comparison.
bool CVOPTelnetServer::CheckLogin(const char* text) const {
    std::lock_guard<std::mutex> guard(m_loginLock);
    return !m_login.empty() && m_login == (text != nullptr ? text : "");
}

// Ended sessions stay in m_clients until the next reap, so only those not yet ended are counted.
uint32_t CVOPTelnetServer::CountSessions() {
    std::lock_guard<std::mutex> guard(m_clientLock);
    uint32_t count = 0;
    for (const auto& client : m_clients) {
        if (!client->HasEnded())
            ++count;
    }
    return count;
}

// When Shutdown closes the listener, Accept fails with m_bRun already 0 and the loop ends quietly.
// Any other failure is logged and retried after 100 ms, so a lasting error does not spin the
// thread.
uint32_t CVOPTelnetServer::Run() {
    while (m_bRun) {
        // A fresh socket is made for each attempt; one left from a failed Accept is dropped with
        // its pointer.
        auto stream = std::make_unique<CTcpSocket>();
        CSockAddr peer;
        if (m_listener.Accept(stream.get(), &peer) != 0) {
            if (!m_bRun)
                break;
            TRACE_ERROR("CVOPTelnetServer::Run: Accept failed (%d)!\n", platform::LastSocketError());
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        Accept(std::move(stream), peer);
    }
    return 0;
}

void CVOPTelnetServer::ReapEndedLocked() {
    std::erase_if(m_clients, [](const auto& client) { return client->HasEnded(); });
}

// The first callback shuts the socket down through a raw pointer, while ownership moves into a
// shared holder. That way the second callback, which may run only after a wait aside, can still be
// copied and hand the one stream to Settle.
void CVOPTelnetServer::Accept(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer) {
    CTcpSocket* socket = stream.get();
    // Held for the wait aside, if the caller has one.
    auto waiting = std::make_shared<std::unique_ptr<CTcpSocket>>(std::move(stream));
    m_placesBeforeLogin.AdmitThen(
        peer.GetAddress(), [socket] { (void)socket->Shutdown(); },
        [this, waiting, peer](platform::PlacesBeforeLogin::Admission admission) {
            Settle(std::move(*waiting), peer, std::move(admission));
        });
}

void CVOPTelnetServer::Settle(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer,
                              platform::PlacesBeforeLogin::Admission admission) {
    // This warning is traced whether or not the caller got a place in the end.
    if (admission.outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare)
        TRACE_ERROR_FROM(peer.GetAddress(),
                         "CVOPTelnetServer::Accept: one address holds half of the places before log-in\n");
    if (!admission.place.IsHeld())
        return TurnAway(*stream, admission.outcome);
    // A peer that needs no log-in is marked logged in at once, so it never gives way to a newer
    // caller.
    if (!CTelnetConnectionThread::NeedsLogIn(peer))
        admission.place.LoggedIn();
    StartSession(std::move(stream), peer, std::move(admission.place));
}

// Ended sessions are reaped first, so the table holds only running sessions plus those still
// ending. The lock stays held across Start, so the session is in the table before its thread runs.
void CVOPTelnetServer::StartSession(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer,
                                    platform::PlacesBeforeLogin::Place place) {
    std::lock_guard<std::mutex> guard(m_clientLock);
    ReapEndedLocked();
    m_clients.push_back(std::make_unique<CTelnetConnectionThread>(*this, std::move(stream), peer, std::move(place)));
    m_clients.back()->Start();
}

void CVOPTelnetServer::TurnAway(CTcpSocket& stream, platform::PlacesBeforeLogin::Outcome outcome) {
    // 64 bytes fit the longer refusal. Its text plus a ten-digit number, CR, LF and the terminator
    // come to 57 bytes.
    char refusal[64];
    const int length = outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare
                           ? std::snprintf(refusal, sizeof refusal,
                                           "Connection limit per address reached! (max=%u)\r\n",
                                           static_cast<unsigned>(platform::PlacesBeforeLogin::HalfOf(m_maxClients)))
                           : std::snprintf(refusal, sizeof refusal, "Connection limit reached! (max=%u)\r\n",
                                           static_cast<unsigned>(m_maxClients));
    // The write timeout bounds this send, so a caller that does not read cannot stall the thread
    // that settles it.
    stream.SendRefusalAndClose(refusal, length, static_cast<int>(m_timings.writeTimeoutMs));
}
