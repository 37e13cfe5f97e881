// The maintenance console's server: listening, hand-over and broadcast.
#include "TelnetServer/maintenance/TTNetServer.h"

#include <chrono>
#include <cstdio>

#include "TelnetServer/maintenance/TTNetClient.h"
#include "foundation/OutsideInputLine.h"

namespace {

// The pause after a failed accept before the next one.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

// The session count and the places-before-login limits both come from the clamped count. With 2
// places, TurnAway reports "(max=2)" overall and HalfOf(2), or "(max=1)", per address.
CTelnetServer::CTelnetServer(uint32_t maxClients, const SMaintenanceTimings& timings)
    : CAppThread(5000, 0, "TelnetServer", 0),
      m_timings(timings),
      m_placesBeforeLogin({ClientCount(maxClients), platform::PlacesBeforeLogin::HalfOf(ClientCount(maxClients)), false,
                           platform::PlacesBeforeLogin::kMostWaitMs}) {
    // Sessions are only built here, each with its index; Listen starts them. GetClient and
    // Broadcast depend on this vector not changing until the destructor.
    for (uint32_t i = 0; i < ClientCount(maxClients); ++i)
        m_clients.push_back(std::make_unique<TelnetClient>(*this, i));
}

uint32_t CTelnetServer::ClientCount(uint32_t maxClients) {
    // For example, 0 or 7 gives 4, and 2 gives 2.
    return maxClients == 0 || maxClients > kMaxClients ? kMaxClients : maxClients;
}

CTelnetServer::~CTelnetServer() {
    // Shutdown sets m_stopping, wakes every waiter on m_changed and shuts the listener before Join
    // waits for Run to return.
    Shutdown();
    Join();
    // The sessions hold a reference to this server, so they are destroyed only after the stop and
    // the join.
    m_clients.clear();
}

bool CTelnetServer::Listen(uint32_t address, uint16_t port) {
    CSockAddr where;
    where.Set(address, port);
    if (m_listener.Listen(where) != 0) {
        TRACE_ERROR("CTelnetServer::Listen: cannot listen on port %u\n", port);
        return false;
    }
    // With port 0 a free port is bound, and reading the bound address back tells GetPort which
    // one. If that query fails, m_port stays 0.
    platform::SockAddrIn bound{};
    if (platform::GetLocalAddress(m_listener.GetHandle(), &bound) == 0)
        m_port = platform::NetToHost16(bound.port);
    // The sessions start before the accept thread, so connections handed over have sessions to
    // take them.
    for (const std::unique_ptr<TelnetClient>& client : m_clients)
        client->Start();
    Start();
    return true;
}

uint32_t CTelnetServer::Run() {
    while (m_bRun) {
        // Each attempt gets a fresh socket. On success it moves into HandOver, and the loop
        // accepts again at once.
        auto stream = std::make_unique<CTcpSocket>();
        CSockAddr peer;
        if (m_listener.Accept(stream.get(), &peer) == 0) {
            HandOver(std::move(stream), peer.GetAddress());
            continue;
        }
        // After a failed accept, the loop stops without tracing if the server is stopping, such as
        // when Shutdown has closed the listener. Otherwise it traces the failure and retries after
        // the pause.
        if (!PauseAfterError())
            break;
        TRACE_ERROR("CTelnetServer::Run: accept failed\n");
    }
    return 0;
}

bool CTelnetServer::PauseAfterError() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate form returns m_stopping: true when Shutdown sets it, false after the 100 ms
    // timeout. It is negated so that true means keep accepting.
    return !m_changed.wait_for(lock, kAcceptRetry, [this] { return m_stopping; });
}

void CTelnetServer::HandOver(std::unique_ptr<CTcpSocket> stream, uint32_t address) {
    CTcpSocket* socket = stream.get();
    // Held for the wait aside, if the connection has one.
    auto waiting = std::make_shared<std::unique_ptr<CTcpSocket>>(std::move(stream));
    m_placesBeforeLogin.AdmitThen(
        address, [socket] { (void)socket->Shutdown(); },
        [this, waiting, address](platform::PlacesBeforeLogin::Admission admission) {
            Settle(std::move(*waiting), address, std::move(admission));
        });
}

void CTelnetServer::Settle(std::unique_ptr<CTcpSocket> stream, uint32_t address,
                           platform::PlacesBeforeLogin::Admission admission) {
    if (admission.outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare)
        TRACE_ERROR_FROM(address, "CTelnetServer::HandOver: one address holds half of the places before log-in\n");
    // Without a held place, the caller is told which limit refused it and is closed, whatever the
    // outcome traced above.
    if (!admission.place.IsHeld())
        return TurnAway(*stream, admission.outcome);
    std::lock_guard<std::mutex> guard(m_lock);
    // A connection admitted after Shutdown is dropped here, and its socket and place are destroyed
    // on return.
    if (m_stopping)
        return;
    // A caller who gave way to this one ends at once, and its session takes this connection next.
    ++m_busy;
    m_handOver.push_back(SConnection{std::move(stream), address, std::move(admission.place)});
    // This wakes the sessions blocked in Accept, and one of them pops the connection.
    m_changed.notify_all();
}

void CTelnetServer::TurnAway(CTcpSocket& stream, platform::PlacesBeforeLogin::Outcome outcome) const {
    // The longer message with a ten-digit maximum takes 56 bytes, so 64 holds either one. The
    // length excludes the terminator.
    char refusal[64];
    const int length = outcome == platform::PlacesBeforeLogin::Outcome::AddressHoldsItsShare
                           ? std::snprintf(refusal, sizeof refusal,
                                           "Connection limit per address reached! (max=%u)\n\r",
                                           platform::PlacesBeforeLogin::HalfOf(GetMaxClients()))
                           : std::snprintf(refusal, sizeof refusal, "Connection limit reached! (max=%u)\n\r",
                                           GetMaxClients());
    stream.SendRefusalAndClose(refusal, length, static_cast<int>(m_timings.writeTimeoutMs));
}

CTelnetServer::SConnection CTelnetServer::Accept() {
    std::unique_lock<std::mutex> lock(m_lock);
    // Stopping wins over a queued connection, and Shutdown has cleared the queue anyway. Popping
    // under the lock gives each connection to exactly one session.
    m_changed.wait(lock, [this] { return m_stopping || !m_handOver.empty(); });
    if (m_stopping)
        return {};
    SConnection connection = std::move(m_handOver.front());
    m_handOver.pop_front();
    return connection;
}

void CTelnetServer::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    // An unmatched Release leaves the count at 0 instead of wrapping the unsigned value.
    if (m_busy > 0)
        --m_busy;
}

void CTelnetServer::Broadcast(const char* text, std::size_t length) {
    // This reads m_clients without m_lock, relying on the vector staying unchanged after
    // construction.
    for (const std::unique_ptr<TelnetClient>& client : m_clients)
        client->QueueTrace(text, length);
}

uint32_t CTelnetServer::CountConnections() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_busy;
}

TelnetClient* CTelnetServer::GetClient(uint32_t index) const {
    // An index at or beyond the session count gives nullptr.
    return index < m_clients.size() ? m_clients[index].get() : nullptr;
}

void CTelnetServer::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        // Clearing the queue destroys the sockets and places of connections no session has taken.
        m_handOver.clear();
        m_changed.notify_all();
    }
    // The flag is set before the listener and sessions are stopped, so Settle and Accept, which
    // check it under the lock, see the stop.
    Stop(0);
    m_placesBeforeLogin.StopWaiting();
    (void)m_listener.Shutdown();
    for (const std::unique_ptr<TelnetClient>& client : m_clients) {
        client->Stop(0);
        client->Close();
    }
}
