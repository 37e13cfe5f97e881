// TelnetClient: one session thread of the maintenance console. It waits for
// a connection that the server hands over, greets the caller, asks for the
// login, feeds every received byte through the telnet command handling into
// the command interpreter, and sends the trace and dump text queued for it.
// When the caller logs out or goes away it waits for the next connection;
// every connection starts logged out with a fresh interpreter. A connection
// holds one of the server's places (through which a newer one may have it
// give way: Close); until it has logged in, one of its address's share;
// the password of an address that keeps failing is checked a second later,
// and a password waits its turn at the process's places for hashes on the
// session's thread, dropped when the caller has gone (platform::HashTurn).
//
// Threading and lifetime: the server creates the sessions, starts them and
// finally stops, wakes and deletes them. Replies are sent on the session's
// own thread with a write time-out. QueueText and QueueTrace may be called
// from any thread: they only queue the text, and drop and count it when the
// queue is full. Close may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "TelnetServer/maintenance/BoardDumpStream.h"
#include "TelnetServer/maintenance/TTNetCmds.h"
#include "TelnetServer/maintenance/TTNetServer.h"
#include "TelnetServer/maintenance/TelnetOptions.h"
#include "foundation/AppThread.h"
#include "objects/net/TcpSocket.h"

class TelnetClient final : public CAppThread, public CTTNetSession, public CTextQueue, public CConsoleCredentials {
public:
    TelnetClient(CTelnetServer& server, uint32_t index);
    // Stops the session and waits for its thread; the server wakes it first.
    ~TelnetClient() override;

    uint32_t Run() override;

    // Queues trace text when the session's trace level is above 0.
    void QueueTrace(const char* text, std::size_t length);
    // Shuts the connection down; the session notices at its next wait.
    void Close();

    [[nodiscard]] uint32_t GetIndex() const { return m_index; }
    [[nodiscard]] bool IsConnected() const { return m_connected.load(); }
    // Texts dropped because the caller did not read them in time.
    [[nodiscard]] uint64_t DroppedTexts() const { return m_dropped.load(); }

    // CTTNetSession
    void Send(const char* bytes, std::size_t length) override;
    void SetTraceLevel(std::int32_t level) override { m_traceLevel = level; }
    [[nodiscard]] std::int32_t GetTraceLevel() const override { return m_traceLevel.load(); }
    CTextQueue& DumpQueue() override { return *this; }

    // CTextQueue
    void QueueText(const char* text, std::size_t length) override;

    // CConsoleCredentials: those of the hub settings, with the password checked after the
    // throttle's delay for the caller's address and a refusal counted against it; a password
    // accepted takes the caller's place off its address's share.
    bool GetLoginName(char* out) override { return CHubCredentials::Instance().GetLoginName(out); }
    bool HasLoginName() override { return CHubCredentials::Instance().HasLoginName(); }
    bool CheckLogin(const char* name, const char* candidate) override;
    bool SetPassword(const char* text) override { return CHubCredentials::Instance().SetPassword(text); }

private:
    void Serve(CTelnetServer::SConnection connection);
    // Waits a moment for input and hands it to the interpreter; false when
    // the connection is over.
    [[nodiscard]] bool ReceiveAndEdit(CTTNetCmds& commands, CTelnetOptions& options);
    // Sends what was queued for the caller.
    void SendQueued();
    // Ends the connection: closes the socket and resets the trace level.
    void RemoveClient();
    [[nodiscard]] bool LoginExpired(const CTTNetCmds& commands, uint64_t connectedAt) const;

    CTelnetServer& m_server;
    const uint32_t m_index;
    std::mutex m_socketLock;
    std::unique_ptr<CTcpSocket> m_socket;  // guarded by m_socketLock; used by this thread
    // The caller's address and its place before log-in; used by this thread.
    uint32_t m_address = 0;
    platform::PlacesBeforeLogin::Place m_placeBeforeLogin;
    // Wakes a held-back password check when the session stops or closes.
    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_connected{false};
    std::atomic<std::int32_t> m_traceLevel{0};
    std::mutex m_queueLock;
    std::deque<std::string> m_queue;  // guarded by m_queueLock
    std::atomic<uint64_t> m_dropped{0};
};
