// CTelnetServer: the maintenance console's server. It listens on its port,
// takes every waiting connection at once, runs a fixed number of session
// threads, and hands each admitted connection to an idle session through a
// queue. When every session is taken, a connection that serves nobody gives
// way to a new one (by the rule of platform::PlacesBeforeLogin: not logged
// in, silent longest, not in the middle of its log-in); otherwise the new one
// waits aside for a place to open, and one from an address that holds half of
// the places with connections that have not logged in waits aside for one of
// them to log in. A refused connection reads the limit that refused it,
// "Connection limit reached! (max=2)" or "Connection limit per address
// reached! (max=1)", and is closed. Broadcast copies trace
// text to every connected session whose trace level is above 0. Passwords
// refused to an address that keeps guessing slow its later attempts (the
// server's throttle, which every session consults).
//
// Threading and lifetime: made, started and destroyed by one owner (the
// console's start and stop). The server's own thread accepts; the session
// threads take connections with Accept. Broadcast may be called from any
// thread and only queues text, so a client that stops reading never holds
// the caller. The destructor stops accepting, wakes and joins every session,
// then joins the accept thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "TelnetServer/maintenance/MaintenanceTimings.h"
#include "foundation/AppThread.h"
#include "objects/net/TcpSocket.h"
#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"

class TelnetClient;

class CTelnetServer final : public CAppThread {
public:
    // The most sessions a server runs, and the number the console starts.
    static constexpr uint32_t kMaxClients = 4;
    static constexpr uint32_t kDefaultClients = 2;
    // The console's port when the settings name none.
    static constexpr uint16_t kDefaultPort = 9999;

    // An accepted connection on its way to a session.
    struct SConnection {
        std::unique_ptr<CTcpSocket> socket;  // null once the server stops
        uint32_t address = 0;                // the caller's, in host order
        platform::PlacesBeforeLogin::Place placeBeforeLogin;
    };

    // maxClients above kMaxClients (or 0) gives kMaxClients sessions.
    explicit CTelnetServer(uint32_t maxClients, const SMaintenanceTimings& timings = {});
    ~CTelnetServer() override;

    // Listens on the address (host byte order; 0 is every local address) and
    // port (0 takes a free one, see GetPort); false when that fails. Starts
    // the sessions and the accept thread on success.
    [[nodiscard]] bool Listen(uint32_t address, uint16_t port);
    [[nodiscard]] uint16_t GetPort() const { return m_port; }

    uint32_t Run() override;

    // A session's wait for its next connection; one without a socket once the server stops.
    [[nodiscard]] SConnection Accept();
    // A session is done with its connection; its place is free again.
    void Release();
    // Queues the text for every connected session with a trace level above 0.
    void Broadcast(const char* text, std::size_t length);

    // Connections being served or waiting for a session.
    [[nodiscard]] uint32_t CountConnections();
    [[nodiscard]] uint32_t GetMaxClients() const { return static_cast<uint32_t>(m_clients.size()); }
    [[nodiscard]] TelnetClient* GetClient(uint32_t index) const;
    [[nodiscard]] const SMaintenanceTimings& Timings() const { return m_timings; }
    [[nodiscard]] platform::LoginThrottle& Throttle() { return m_throttle; }

private:
    // The sessions a server with that maximum runs.
    [[nodiscard]] static uint32_t ClientCount(uint32_t maxClients);
    // Admits the connection by the rule of the places.
    void HandOver(std::unique_ptr<CTcpSocket> stream, uint32_t address);
    // Hands the connection to an idle session, or turns it away, as its admission says.
    void Settle(std::unique_ptr<CTcpSocket> stream, uint32_t address, platform::PlacesBeforeLogin::Admission admission);
    // Tells the connection which limit leaves it no place and closes it.
    void TurnAway(CTcpSocket& stream, platform::PlacesBeforeLogin::Outcome outcome) const;
    // Waits the pause after a failed accept; false once the server stops.
    [[nodiscard]] bool PauseAfterError();
    void Shutdown();

    const SMaintenanceTimings m_timings;
    platform::PlacesBeforeLogin m_placesBeforeLogin;
    platform::LoginThrottle m_throttle;
    CTcpListenSocket m_listener;
    uint16_t m_port = 0;
    std::vector<std::unique_ptr<TelnetClient>> m_clients;  // fixed once built
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<SConnection> m_handOver;  // guarded by m_lock
    uint32_t m_busy = 0;  // guarded by m_lock: connections queued or served (beyond the sessions while one gives way)
    bool m_stopping = false;  // guarded by m_lock
};
