// One FTP client's session.
#include "updateserver/ftp/FtpSession.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/ThreadStart.h"
#include "updateserver/ftp/FtpServer.h"

namespace updateserver {

namespace {

constexpr char kGreeting[] = "230 Orvik FTP Server v3.02";
constexpr char kOk[] = "250 command successful";
constexpr char kNotImplemented[] = "502 Command not implemented";
constexpr char kMissingArgument[] = "501 Syntax error, argument missing";
constexpr char kTimeoutText[] = "Timeout while waiting for client request";
// A manual clock moves without waking a wait on a socket: under one, waits
// look at it this often.
constexpr uint64_t kManualClockSliceMs = 20;
constexpr size_t kMaxDirectoryText = 259;
// Inflated content goes out in pieces of this size.
constexpr size_t kSendPiece = 64 * 1024;

std::string ListingLine(const archive::ArchiveFileInfo& info) {
    char line[96];
    std::snprintf(line, sizeof line, "%cr-xr-xr--   1 owner    group      %10u Apr 22 23:56 ",
                  info.isDirectory ? 'd' : '-', info.size);
    return line + info.name + "\r\n";
}

}  // namespace

FtpSession::FtpSession(FtpServer& server, platform::SocketHandle control, uint32_t peerAddress,
                       const archive::FileArchiveReader& reader, SessionLog& log, const FtpSettings& settings,
                       platform::PlacesBeforeLogin::Place place)
    : m_server(server),
      m_control(control),
      m_peerAddress(peerAddress),
      m_name(platform::DottedAddress(peerAddress)),
      m_view(reader),
      m_log(log),
      m_settings(settings),
      m_place(std::move(place)) {
    m_place.GiveWayBy([this] { Close(); });
}

FtpSession::~FtpSession() {
    Close();
    if (m_thread.joinable())
        m_thread.join();
    m_place.Release();  // a session that never ran
    platform::CloseSocket(m_control);
}

void FtpSession::Start() {
    m_thread = platform::StartThread([this] { Run(); });
}

void FtpSession::Close() {
    m_bClosing = true;
    platform::ShutdownSocket(m_control, platform::ShutdownDirection::Both);
    std::lock_guard lock(m_dataMutex);
    if (m_dataSocket != platform::kInvalidSocket)
        platform::ShutdownSocket(m_dataSocket, platform::ShutdownDirection::Both);
}

void FtpSession::Run() {
    (void)platform::SetCurrentThreadName("FTPServerClient");
    (void)platform::SetSendTimeout(m_control, m_settings.replyTimeoutMs);
    m_log.Say(m_peerAddress, "%s: Connect!\n", m_name.c_str());
    // The greeting tells the client it is logged in (230), and a client may take it at its word
    // and never send USER and PASS: the session is logged in from here on.
    m_lastTransferMs = platform::MonotonicMs();
    m_place.LoggedIn();
    bool running = Reply(kGreeting);
    std::string line;
    while (running && !m_bClosing.load() && ReadCommandLine(line)) {
        // A password is not shown in the log, whoever types it.
        const bool isPassword = line.size() >= 4 && LookUpCommand(SplitCommandLine(line).word) == FtpCommand::Pass;
        m_log.Say(m_peerAddress, "%s: %s\n", m_name.c_str(), isPassword ? "PASS ****" : line.c_str());
        running = Dispatch(line) == Next::Continue;
    }
    m_log.Say(m_peerAddress, "%s: Disconnect!\n", m_name.c_str());
    // Counted out before the client sees the close, so that it may connect
    // again at once even when the server is full or its address has no more
    // places before log-in. The destructor joins this thread, so the session
    // may be reaped from here on.
    m_place.Release();
    m_server.SessionEnded();
    m_bEnded = true;
    platform::ShutdownSocket(m_control, platform::ShutdownDirection::Both);
}

bool FtpSession::ReadCommandLine(std::string& line) {
    char buffer[1024];
    while (!TakeCommandLine(m_pending, line)) {
        const int ready = WaitForRequest();
        if (ready == 0) {
            SayTimedOut();
            return false;
        }
        const int count = ready < 0 ? -1 : platform::ReceiveBytes(m_control, buffer, sizeof buffer);
        if (count <= 0) {
            // A line cut off by the end of the connection is still a line.
            line = std::move(m_pending);
            m_pending.clear();
            return !line.empty() && count == 0;
        }
        m_pending.append(buffer, static_cast<size_t>(count));
        m_place.Heard();
    }
    return true;
}

int FtpSession::WaitForRequest() {
    // Waiting for a line, or for the rest of one: the client's turn.
    m_place.Waiting();
    const uint64_t deadline = m_lastTransferMs + static_cast<uint64_t>(m_settings.idleTimeoutMs);
    for (;;) {
        const uint64_t now = platform::MonotonicMs();
        if (now >= deadline)
            return 0;
        uint64_t wait = deadline - now;
        if (platform::CurrentClock().IsManual())
            wait = std::min(wait, kManualClockSliceMs);
        const int ready = platform::WaitReadable(m_control, static_cast<int>(wait));
        if (ready != 0)
            return ready;
    }
}

void FtpSession::NoteTransfer(bool begins) {
    m_place.Transferring(begins);
    m_lastTransferMs = platform::MonotonicMs();
}

void FtpSession::SayTimedOut() {
    m_log.Say(m_peerAddress, "%s: %s\n", m_name.c_str(), kTimeoutText);
    (void)Reply(std::string("221 ") + kTimeoutText + " Good bye.");
}

bool FtpSession::Reply(std::string_view text) {
    // Any reply but a preliminary one (1xx) ends our answer: the client's turn begins as it goes
    // out, not once the session comes to wait for the next line, which a client that read the
    // reply may already have sent.
    if (!text.starts_with('1'))
        m_place.Waiting();
    std::string line(text);
    line += "\r\n";
    if (SendAll(m_control, line.data(), line.size()))
        return true;
    if (platform::LastSocketError() == platform::kErrWouldBlock)
        m_log.Say(m_peerAddress, "%s: Closed, as it took no reply for %d ms\n", m_name.c_str(),
                  m_settings.replyTimeoutMs);
    // What the client did not take goes with the connection instead of being kept for it.
    (void)platform::SetLinger(m_control, true, 0);
    return false;
}

FtpSession::Next FtpSession::Answer(std::string_view text) { return Reply(text) ? Next::Continue : Next::End; }

bool FtpSession::SendAll(platform::SocketHandle socket, const char* bytes, size_t length) {
    return length == 0 || platform::SendAllBytes(socket, bytes, length) >= 0;
}

bool FtpSession::SendPiece(platform::SocketHandle data, const char* bytes, size_t length) {
    // A blocking send returns less than it was given only when the send
    // time-out ran out: the client took nothing for that long.
    return platform::SendBytes(data, bytes, length) == static_cast<int>(length);
}

bool FtpSession::SendContent(platform::SocketHandle data, archive::ArchiveEntryStream& file) {
    // A stored entry goes from the archive file to the socket inside the
    // system; a compressed one is inflated here piece by piece.
    if (archive::StoredEntryStream* stored = file.AsStored()) {
        int sent = 0;
        while ((sent = stored->SendTo(data)) > 0) {
        }
        return sent == 0 && !stored->Failed();
    }
    std::vector<char> piece(kSendPiece);
    bool whole = true;
    for (size_t count; whole && (count = file.Read(piece.data(), piece.size())) > 0;)
        whole = SendPiece(data, piece.data(), count);
    return whole && !file.Failed();
}

FtpSession::Next FtpSession::Dispatch(const std::string& line) {
    const FtpCommandLine command = SplitCommandLine(line);
    const auto known = LookUpCommand(command.word);
    if (!known)
        return Answer("502 Command '" + command.word + "' not implemented");
    switch (*known) {
    case FtpCommand::User:
        return Answer("331 anonymous access allowed, send email address as PASS");
    case FtpCommand::Pass:
        return Answer("230 logon successful");
    case FtpCommand::Quit:
        (void)Reply("221 Good bye.");
        return Next::End;
    case FtpCommand::Port:
        return HandlePort(command.argument);
    case FtpCommand::Type:
    case FtpCommand::Noop:
        return Answer(kOk);
    case FtpCommand::Cwd:
        return HandleCwd(command.argument);
    case FtpCommand::Cdup:
        return HandleCdup();
    case FtpCommand::Pwd:
        return HandlePwd();
    case FtpCommand::List:
        return HandleList(false);
    case FtpCommand::Nlst:
        return HandleList(true);
    case FtpCommand::Retr:
        return HandleRetr(command.argument);
    case FtpCommand::Help:
        return HandleHelp();
    case FtpCommand::Refused:
        return Answer(kNotImplemented);
    }
    return Next::Continue;
}

FtpSession::Next FtpSession::HandlePort(const std::string& argument) {
    const auto address = ParsePortArgument(argument);
    if (!address)
        return Answer("501 Syntax error in PORT argument");
    // Data goes only to the client's own address, so that no client can have
    // this server connect to a third party.
    if (address->address != m_peerAddress) {
        m_log.Say(m_peerAddress, "%s: PORT to %s refused\n", m_name.c_str(), DataAddressText(*address).c_str());
        return Answer("500 PORT refused, the data address must be the client's own");
    }
    m_dataAddress = address;
    return Answer(kOk);
}

FtpSession::Next FtpSession::HandleCwd(const std::string& argument) {
    if (argument.empty())
        return Answer(kMissingArgument);
    if (!m_view.ChangeDir(argument)) {
        m_log.Say(m_peerAddress, "%s: CWD(%s) failed!\n", m_name.c_str(), argument.c_str());
        return Answer("550 CWD failed, path not found");
    }
    return Answer(kOk);
}

FtpSession::Next FtpSession::HandleCdup() {
    if (!m_view.ChangeDir("..")) {
        m_log.Say(m_peerAddress, "%s: ChangeDir(\"..\") failed!\n", m_name.c_str());
        return Answer("550 CDUP failed, path not found");
    }
    return Answer(kOk);
}

FtpSession::Next FtpSession::HandlePwd() {
    return Answer("257 \"" + m_view.CurrentDir().substr(0, kMaxDirectoryText) + "\" is current directory");
}

FtpSession::Next FtpSession::HandleList(bool namesOnly) {
    if (!Reply("150 Opening ASCII mode data connection"))
        return Next::End;
    const platform::SocketHandle data = OpenDataConnection();
    if (data == platform::kInvalidSocket)
        return Answer("425 Unable to connect to data port");
    std::string listing;
    archive::ArchiveFileInfo info;
    for (size_t index = 0; index < m_view.EntryCount(); ++index) {
        if (!m_view.GetFileInfo(index, info)) {
            if (namesOnly)
                m_log.Say(m_peerAddress, "%s: GetFileInfo failed on index %zu\n", m_name.c_str(), index);
            else
                m_log.Say(m_peerAddress, "GetFileInfo failed on index %zu\n", index);
            break;
        }
        listing += namesOnly ? info.name + "\r\n" : ListingLine(info);
    }
    const bool sent = SendAll(data, listing.data(), listing.size());
    CloseDataConnection(data);
    NoteTransfer(false);
    return Answer(sent ? "226 Transfer complete." : "426 Data connection failed, transfer aborted");
}

FtpSession::Next FtpSession::HandleRetr(const std::string& argument) {
    if (argument.empty())
        return Answer(kMissingArgument);
    if (!Reply("150 RETR command started"))
        return Next::End;
    archive::ArchiveView::NoFile why = archive::ArchiveView::NoFile::NotFound;
    auto file = m_view.OpenFile(argument, &why);
    if (!file && why == archive::ArchiveView::NoFile::Damaged)
        m_log.Say(m_peerAddress, "%s: File '%s' is damaged in the archive, not sent\n", m_name.c_str(),
                  argument.c_str());
    else if (!file)
        m_log.Say(m_peerAddress, "%s: Unable to open file '%s'\n", m_name.c_str(), argument.c_str());
    if (!file)
        return Answer("550 RETR failed");
    const platform::SocketHandle data = OpenDataConnection();
    if (data == platform::kInvalidSocket)
        return Answer("550 RETR failed");
    const bool whole = SendContent(data, *file);
    CloseDataConnection(data);
    NoteTransfer(false);
    if (!whole)
        m_log.Say(m_peerAddress, "%s: RETR '%s' failed\n", m_name.c_str(), argument.c_str());
    return Answer(whole ? "226 Transfer complete." : "550 RETR failed");
}

FtpSession::Next FtpSession::HandleHelp() {
    return Answer(
        "214-The following commands are implemented\r\n"
        "     USER  PASS  ACCT  QUIT  PORT  RETR\r\n"
        "     STOR  DELE  RNFR  PWD   CWD   CDUP\r\n"
        "     MKD   RMD   NOOP  TYPE  MODE  STRU\r\n"
        "     LIST  HELP\r\n"
        "214  HELP command successful");
}

platform::SocketHandle FtpSession::OpenDataConnection() {
    if (!m_dataAddress) {
        m_log.Say(m_peerAddress, "%s: Unable to connect to data port %s on client PC!\n", m_name.c_str(),
                  "(none given)");
        return platform::kInvalidSocket;
    }
    const platform::SocketHandle data = platform::OpenSocket(platform::SocketKind::Stream);
    if (data == platform::kInvalidSocket)
        return data;
    {
        std::lock_guard lock(m_dataMutex);
        m_dataSocket = data;
    }
    const bool connected = !m_bClosing.load() &&
                           platform::ConnectSocketWithin(
                               data, platform::MakeSockAddrIn(m_dataAddress->address, m_dataAddress->port),
                               m_settings.dataTimeoutMs) == 0 &&
                           platform::SetSendTimeout(data, m_settings.dataTimeoutMs) == 0;
    if (!connected) {
        m_log.Say(m_peerAddress, "%s: Unable to connect to data port %s on client PC!\n", m_name.c_str(),
                  DataAddressText(*m_dataAddress).c_str());
        CloseDataConnection(data);
        return platform::kInvalidSocket;
    }
    NoteTransfer(true);
    return data;
}

void FtpSession::CloseDataConnection(platform::SocketHandle data) {
    // Closed under the lock, so that Close never shuts down a socket number
    // that has been closed and given to someone else.
    std::lock_guard lock(m_dataMutex);
    m_dataSocket = platform::kInvalidSocket;
    platform::ShutdownSocket(data, platform::ShutdownDirection::Send);
    platform::CloseSocket(data);
}

}  // namespace updateserver
