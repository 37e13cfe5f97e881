// FtpSession: one FTP client on its own thread, with its own view of the
// archive: reads command lines from the control connection, answers them,
// and sends listings and files over data connections that it opens to the
// port the client named with PORT (active mode only).
//
// The greeting (230) tells a client that it is logged in, so it is from then
// on: USER and PASS are answered, but nothing waits for them. A client that
// transfers nothing (no listing, no file) for the idle time-out from its
// greeting or its last transfer is closed however many other commands it
// sends. Every line a client's commands write to the log is said once per
// client address and then counted (SessionLog). A reply that
// the client does not take within the reply time-out ends the session at
// once, whatever it asked for next, and what it did not take is dropped. Waits
// follow the current clock, so a test can move time instead of waiting for it.
//
// Threading and lifetime: the server creates the session on its accept
// thread and starts it; the session's thread runs until QUIT, a time-out, a
// closed connection or Close, then tells the server it ended. Close and
// HasEnded may be called from any thread. The server destroys the session
// after it ended; the destructor joins the thread and closes the sockets.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/PlacesBeforeLogin.h"
#include "platform/Socket.h"
#include "updateserver/archive/ArchiveView.h"
#include "updateserver/ftp/FtpParser.h"
#include "updateserver/ftp/FtpSettings.h"
#include "updateserver/ftp/SessionLog.h"

namespace updateserver {

class FtpServer;

class FtpSession {
public:
    // peerAddress in host order; the session owns control and its place from here on.
    FtpSession(FtpServer& server, platform::SocketHandle control, uint32_t peerAddress,
               const archive::FileArchiveReader& reader, SessionLog& log, const FtpSettings& settings,
               platform::PlacesBeforeLogin::Place place);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void Start();
    // Ends the session soon: wakes its thread from any wait or transfer.
    void Close();
    bool HasEnded() const { return m_bEnded.load(); }

private:
    enum class Next { Continue, End };

    void Run();
    // The next command line; false when the session is to end (logged).
    [[nodiscard]] bool ReadCommandLine(std::string& line);
    // Waits for the client's next bytes until the idle time-out (counted from
    // the greeting or the last transfer): as WaitReadable answers, 0 when
    // time ran out.
    int WaitForRequest();
    // A transfer begins (true) or ends (false) on the data connection.
    void NoteTransfer(bool begins);
    // Logs and sends the idle time-out's reply.
    void SayTimedOut();
    Next Dispatch(const std::string& line);
    // Sends text and CR LF within the reply time-out, one deadline for all of it; false when the
    // client did not take it (logged), and then nothing more is read or sent.
    [[nodiscard]] bool Reply(std::string_view text);
    // Sends a reply that ends the answer to a command: Continue, or End when it was not taken.
    Next Answer(std::string_view text);

    Next HandlePort(const std::string& argument);
    Next HandleCwd(const std::string& argument);
    Next HandleCdup();
    Next HandlePwd();
    Next HandleList(bool namesOnly);
    Next HandleRetr(const std::string& argument);
    Next HandleHelp();

    // A connection to the client's data port within the data time-out, or
    // kInvalidSocket (logged).
    platform::SocketHandle OpenDataConnection();
    void CloseDataConnection(platform::SocketHandle data);
    [[nodiscard]] static bool SendAll(platform::SocketHandle socket, const char* bytes, size_t length);
    // Sends a file's whole content; false when the client stalled or the
    // content came out damaged.
    [[nodiscard]] static bool SendContent(platform::SocketHandle data, archive::ArchiveEntryStream& file);
    // Sends one piece of a file; false when the client stalled.
    [[nodiscard]] static bool SendPiece(platform::SocketHandle data, const char* bytes, size_t length);

    FtpServer& m_server;
    const platform::SocketHandle m_control;
    const uint32_t m_peerAddress;
    const std::string m_name;  // the peer's dotted address, as log lines name the client
    archive::ArchiveView m_view;
    SessionLog& m_log;
    const FtpSettings m_settings;
    std::optional<DataAddress> m_dataAddress;
    uint64_t m_lastTransferMs = 0;  // on the current clock: when it was greeted or its last transfer ended
    platform::PlacesBeforeLogin::Place m_place;
    std::string m_pending;  // received bytes not yet taken as lines
    std::mutex m_dataMutex;
    platform::SocketHandle m_dataSocket = platform::kInvalidSocket;  // guarded by m_dataMutex
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bEnded{false};
    std::thread m_thread;
};

}  // namespace updateserver
