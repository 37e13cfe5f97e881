// FtpServer: the read-only anonymous FTP server over an archive. It listens
// on its port and gives every connection a session of its own, so that one
// slow client never holds up another.
//
// Places: one address holds at most half of them, logged in or not, as
// anyone may log in here. A session is logged in from its greeting (230).
// When every place is held, a new connection displaces a client by the rule
// of platform::PlacesBeforeLogin: the one that has been idle longest (not
// transferring, nor just greeted or done with a transfer, nor awaiting an
// answer), so that no connections can lock everyone out; otherwise it waits
// aside for a place to open and is told which limit refused it when none
// does. The accept loop takes every waiting connection at once.
//
// Threading and lifetime: Start and Stop belong to the owner's thread; the
// accept loop runs on a thread of its own, each session on its own. Stop
// closes the listener and every session and joins all their threads; the
// destructor stops. The archive reader and the log must outlive the server.
// Every line the server and its sessions write goes through one SessionLog,
// which Stop ends once the sessions have.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PlacesBeforeLogin.h"
#include "platform/Socket.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/ftp/FtpSettings.h"
#include "updateserver/ftp/ServerLog.h"
#include "updateserver/ftp/SessionLog.h"

namespace updateserver {

class FtpSession;

class FtpServer {
public:
    FtpServer(const archive::FileArchiveReader& reader, ServerLog& log, const FtpSettings& settings);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Listens on the settings' port and starts accepting. False when the port
    // is 0, the server already runs, or the port cannot be bound (in use).
    [[nodiscard]] bool Start();
    void Stop();

    uint16_t Port() const { return m_settings.port; }
    size_t ClientCount() const { return m_clientCount.load(); }
    // The clients that have logged in.
    size_t LoggedInCount() const { return m_places.CountLoggedIn(); }

    // Called by a session's thread as it ends.
    void SessionEnded();

private:
    void AcceptLoop();
    // Admits the connection by the rule of the places, at once or after its wait aside.
    void Admit(platform::SocketHandle control, const platform::SockAddrIn& peer);
    // Starts the connection's session, or refuses it, as its admission says.
    void Settle(platform::SocketHandle control, uint32_t address, platform::PlacesBeforeLogin::Admission admission);
    // Tells a connection that finds no place which limit refused it, and closes it.
    void Refuse(platform::SocketHandle control, platform::PlacesBeforeLogin::Outcome outcome);
    // Logs why a connection was refused or whose client gave way to it.
    void LogAdmission(const platform::PlacesBeforeLogin::Admission& admission, uint32_t address);
    // Destroys the sessions that have ended; m_sessionMutex held.
    void ReapEndedSessions();

    const archive::FileArchiveReader& m_reader;
    SessionLog m_log;
    const FtpSettings m_settings;
    platform::PlacesBeforeLogin m_places;
    platform::SocketHandle m_listener = platform::kInvalidSocket;
    std::atomic<bool> m_bRunning{false};
    std::atomic<size_t> m_clientCount{0};
    std::mutex m_sessionMutex;
    std::vector<std::unique_ptr<FtpSession>> m_sessions;  // guarded by m_sessionMutex
    std::thread m_acceptThread;
};

}  // namespace updateserver
