// CVOPTelnetServer: the hub's operator console service. It listens on the
// console port on every local address, takes every waiting caller at once
// and runs one CTelnetConnectionThread per caller, at most MaxClients at
// once. When every place is taken, a caller who serves nobody gives way to
// a new one (by the rule of platform::PlacesBeforeLogin: not logged in,
// silent longest, not in the middle of its log-in); otherwise the new one
// waits aside for a place to open, and a caller from an address that holds
// half of the places with callers who have not logged in waits aside for one
// of them to log in; one whose wait ends without a place is told which
// limit turned it away. Log-in words refused to an address that keeps
// guessing slow its later attempts (the server's throttle, which every
// session consults).
//
// Threading and lifetime: one process-wide instance, made by Create and
// removed by Destroy (which ends its accept thread and every session first).
// The accept thread fills the client table and reaps finished sessions;
// SetLogin, CheckLogin and GetInstance may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TelnetServer/CommandContext.h"
#include "TelnetServer/TelnetTimings.h"
#include "foundation/AppThread.h"
#include "objects/net/TcpSocket.h"
#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"

class CTelnetConnectionThread;

class CVOPTelnetServer final : public CAppThread {
public:
    // Makes the instance; null when one exists already.
    static CVOPTelnetServer* Create(ICommandInterpreter& interpreter, uint32_t maxClients,
                                    const STelnetTimings& timings = {});
    // The instance, or null.
    static CVOPTelnetServer* GetInstance();
    // Stops accepting, ends every session and deletes the instance.
    static void Destroy();

    ~CVOPTelnetServer() override;

    // Keeps the login word and listens on the port on every local address
    // (port 0 takes a free one, see GetPort); false when listening fails.
    [[nodiscard]] bool Start(const char* login, uint16_t port);
    // The login word for later log-ins.
    void SetLogin(const char* word);
    // True when the text is the login word exactly, with case. An empty login
    // word lets nobody in, so that a cleared setting never opens the console.
    [[nodiscard]] bool CheckLogin(const char* text) const;
    // The port the server listens on; 0 before Start.
    [[nodiscard]] uint16_t GetPort() const { return m_port.load(); }
    // Sessions that are running now.
    [[nodiscard]] uint32_t CountSessions();

    [[nodiscard]] ICommandInterpreter& Interpreter() const { return m_interpreter; }
    [[nodiscard]] const STelnetTimings& Timings() const { return m_timings; }
    [[nodiscard]] platform::LoginThrottle& Throttle() { return m_throttle; }

    uint32_t Run() override;

private:
    CVOPTelnetServer(ICommandInterpreter& interpreter, uint32_t maxClients, const STelnetTimings& timings);

    void Accept(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer);
    // Starts the caller's session, or turns it away, as its admission says.
    void Settle(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer,
                platform::PlacesBeforeLogin::Admission admission);
    // Starts a session for the caller, with its stream and place.
    void StartSession(std::unique_ptr<CTcpSocket> stream, const CSockAddr& peer,
                      platform::PlacesBeforeLogin::Place place);
    // Tells the caller which limit leaves it no place and closes the connection.
    void TurnAway(CTcpSocket& stream, platform::PlacesBeforeLogin::Outcome outcome);
    // Joins and deletes the sessions that have ended; under m_clientLock.
    void ReapEndedLocked();
    void Shutdown();

    ICommandInterpreter& m_interpreter;
    const STelnetTimings m_timings;
    const uint32_t m_maxClients;
    platform::PlacesBeforeLogin m_placesBeforeLogin;
    platform::LoginThrottle m_throttle;
    CTcpListenSocket m_listener;
    std::atomic<uint16_t> m_port{0};
    std::mutex m_clientLock;
    // The sessions, running or ended and not yet reaped; beyond MaxClients only while a session
    // that gave way to a newer caller ends.
    std::vector<std::unique_ptr<CTelnetConnectionThread>> m_clients;  // guarded by m_clientLock
    mutable std::mutex m_loginLock;
    std::string m_login;  // guarded by m_loginLock
};
