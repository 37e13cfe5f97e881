// CAPServer: the console service's listener. Its thread "APServer" accepts every waiting console
// connection at once and gives each one a client thread of its own. A connection from an address
// that holds half of the places with connections that have not logged in waits aside for one of
// them to log in. When every place is taken, a new connection displaces the one that serves
// nobody (not logged in, silent longest, not in the middle of its log-in, of another address);
// when there is none, it waits aside for a place to open (the rule of
// platform::PlacesBeforeLogin, whose thread ends the waits). A connection refused reads the reply
// ap::kServiceFullCode, with a text that names the limit, and is closed at once. A failed accept
// is traced and retried after a short pause; only Stop (or the destructor) ends the loop.
//
// Threading and lifetime: made, opened, started and destroyed by hub start-up and teardown.
// Destroying the server stops accepting; the client threads it started go on until their
// consoles leave (CAPClientThread::CloseAllAndWait ends them).
#pragma once

#include "directors/ap/APClientThread.h"
#include "foundation/AppThread.h"
#include "objects/net/TcpSocket.h"
#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CAPServer final : public CAppThread {
public:
    static constexpr int kRetryPauseMs = 100;

    // maxConnections: the most client threads alive at once.
    CAPServer(const SAPClientOptions& options, uint32_t maxConnections);
    ~CAPServer() override;

    // Binds any local address on the port (0: a free port) and listens; false on failure.
    [[nodiscard]] bool Listen(uint16_t port);
    // Why the last Listen failed, with its port ("port 9998: Address already in use"); empty
    // after a success.
    const std::string& GetListenFailure() const { return m_listenFailure; }
    // The port it listens on, 0 when it does not listen.
    uint16_t GetPort() const;
    // Ends the accept loop and waits for the thread.
    void StopAndWait();
    // The places that connections hold now (a displaced connection holds none while it ends).
    [[nodiscard]] uint32_t CountPlacesTaken() const { return m_placesBeforeLogIn.CountTaken(); }

private:
    uint32_t Run() override;
    void AcceptOne();
    // Starts the connection's client thread, or refuses it, as its admission says.
    void Settle(std::unique_ptr<CAPConnStream> stream, const CSockAddr& peer,
                platform::PlacesBeforeLogin::Admission admission);
    // Tells the connection which limit refused it and closes it.
    void Refuse(CAPConnStream& stream, platform::PlacesBeforeLogin::Outcome outcome) const;
    // Says why a connection was refused or whose connection gave way to it.
    void TraceAdmission(const platform::PlacesBeforeLogin::Admission& admission, const CSockAddr& peer) const;
    // Waits the retry pause, or less when the server stops.
    void Pause();

    const SAPClientOptions m_options;
    const uint32_t m_nMaxConnections;
    platform::PlacesBeforeLogin m_placesBeforeLogIn;
    // Shared with the client threads, which may outlive the server.
    const std::shared_ptr<platform::LoginThrottle> m_pThrottle = std::make_shared<platform::LoginThrottle>();
    CTcpListenSocket m_listener;
    std::string m_listenFailure;
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
};

// Says that the server could not listen: "ERROR: Unable to start AP server!", then its port and why.
void TraceListenFailure(const CAPServer& server);

// Starts the hub's console service from its settings: nothing (with a trace) when the port
// setting is 0, an error line when the port cannot be opened. Null when no server runs; the
// caller owns the server it gets, and ends the consoles' threads at teardown with
// CAPClientThread::CloseAllAndWait after destroying it.
CAPServer* StartAPServer();
// The same on the port given (from the command line or the configuration) instead of the port
// setting; a port above 65535 is refused with a trace and the default taken.
CAPServer* StartAPServer(uint32_t port);
