// CTelnetConnectionThread: one operator console connection. It greets the
// caller, asks for the login word (callers on 127.0.0.1 need none), then
// reads command lines with the line editor and runs them through the hub's
// interpreter, and meanwhile copies the hub's trace lines to the caller.
// The caller holds one of the server's places (through which a newer caller
// may have it give way: Close); until it has logged in, one of its address's
// share, and it has the log-in time to type the word, however the bytes
// trickle in; an address that keeps giving wrong words is answered a second
// later each time.
//
// Threading and lifetime: the server creates, starts and finally joins and
// deletes the session; everything but Write and Close runs on the session's
// own thread. Write (trace lines) arrives on any tracing thread under the
// trace lock and only queues the line; a small writer thread of the session
// sends the queue, and drops and counts lines while the queue is full. Every
// send has a write time-out; a send that fails or times out shuts the
// connection down, which ends the session at its next read. Close may be
// called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TelnetServer/CommandContext.h"
#include "TelnetServer/RepeatTable.h"
#include "TelnetServer/TelnetDecoder.h"
#include "TelnetServer/TelnetTimings.h"
#include "foundation/AppThread.h"
#include "foundation/HistoryStrings.h"
#include "objects/net/SockAddr.h"
#include "objects/net/TcpSocket.h"
#include "platform/PlacesBeforeLogin.h"

class CVOPTelnetServer;

class CTelnetConnectionThread final : public CAppThread, public ICommandContext, public CCommandOutput {
public:
    static constexpr uint32_t kHistoryLines = 16;
    static constexpr uint32_t kLoginAttempts = 3;
    static constexpr size_t kPrintfSize = 512;

    // How often a caller who is logging in has the log-in time checked.
    static constexpr int kLoginCheckMs = 50;

    // place: the caller's place among the server's (logged in already for a caller who needs no log-in).
    CTelnetConnectionThread(CVOPTelnetServer& server, std::unique_ptr<CTcpSocket> socket, const CSockAddr& peer,
                            platform::PlacesBeforeLogin::Place place);
    ~CTelnetConnectionThread() override;

    // Whether a caller from there must give the login word (all but 127.0.0.1).
    [[nodiscard]] static bool NeedsLogIn(const CSockAddr& peer);

    uint32_t Run() override;

    // Queues a trace line for the caller (any thread, under the trace lock).
    void Write(uint32_t module, const char* line) override;
    // Send to the caller with each "\n" as "\r\n"; true when all was sent.
    bool Puts(const char* text) override;
    bool Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    bool AddRepeat(uint32_t seconds, const char* text) override;
    bool AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) override;
    void ListRepeats(RepeatListCallback callback, void* user) override;
    bool RemoveRepeat(uint32_t id) override;

    // Shuts the connection down; the session ends at its next read.
    void Close();
    // True once the session's thread has done its work.
    [[nodiscard]] bool HasEnded() const { return m_ended.load(); }

private:
    [[nodiscard]] bool LogIn();
    // Checks a word, after the throttle's delay for the caller's address.
    [[nodiscard]] bool CheckWord(const std::string& word);
    void CommandLoop();
    // Reads one line of at most 127 characters; false when the connection
    // is lost or the line is full.
    [[nodiscard]] bool ReadLine(bool echo, std::string& line);
    // The next editor key; false when the connection is lost.
    [[nodiscard]] bool ReadKey(SDecodedKey& key);
    // Waits for input; on each pause sends the keep-alive byte and runs the
    // due repeats. False when the connection is lost.
    [[nodiscard]] bool ReceiveMore();
    enum class Bytes : uint8_t { Data, TelnetCommand };
    // Sends bytes as they are (data with 0xFF doubled); under the send lock.
    bool SendBytes(const char* bytes, size_t length, Bytes kind = Bytes::Data);
    void StartTraceWriter();
    void StopTraceWriter();
    void TraceWriterLoop();

    CVOPTelnetServer& m_server;
    const std::unique_ptr<CTcpSocket> m_socket;
    const CSockAddr m_peer;
    platform::PlacesBeforeLogin::Place m_placeBeforeLogin;
    CRepeatTable m_repeats;
    HistoryStrings m_history{kHistoryLines};
    CTelnetDecoder m_decoder;
    uint64_t m_loginDeadline = 0;  // monotonic ms while logging in, else 0
    std::string m_input;           // received bytes not yet decoded
    size_t m_inputPosition = 0;

    std::mutex m_sendLock;  // one sender at a time on the socket
    // Wakes a held-back log-in when the connection is closed.
    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_ended{false};

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<std::string> m_traceQueue;  // guarded by m_queueLock
    bool m_stopWriter = false;             // guarded by m_queueLock
    std::atomic<uint64_t> m_droppedLines{0};
    std::thread m_traceWriter;
};
