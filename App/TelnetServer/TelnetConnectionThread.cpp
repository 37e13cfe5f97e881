// One operator console connection: greeting, log-in, command loop, and the
// trace lines copied to the caller.
#include "TelnetServer/TelnetConnectionThread.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TelnetServer/LineEditor.h"
#include "TelnetServer/VOPTelnetServer.h"
#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "platform/LoginThrottle.h"
#include "platform/ThreadStart.h"

namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;
constexpr size_t kReceiveChunk = 512;

}  // namespace

// The send time-out is set before anything is sent, so a caller that stops reading makes a send
// fail instead of holding the session and the trace writer.
CTelnetConnectionThread::CTelnetConnectionThread(CVOPTelnetServer& server, std::unique_ptr<CTcpSocket> socket,
                                                 const CSockAddr& peer, platform::PlacesBeforeLogin::Place place)
    : CAppThread(5000, 0, "CTelnetConnectionThread", 0),
      m_server(server),
      m_socket(std::move(socket)),
      m_peer(peer),
      m_placeBeforeLogin(std::move(place)) {
    (void)platform::SetSendTimeout(m_socket->GetHandle(), static_cast<int>(server.Timings().writeTimeoutMs));
    // A session that gives way ends at once, also while its log-in is held back.
    m_placeBeforeLogin.GiveWayBy([this] { Close(); });
    ServesConnectionFrom(m_peer.GetAddress());
}

CTelnetConnectionThread::~CTelnetConnectionThread() {
    // Close first so a session still blocked in a read or a log-in hold ends, then Join waits for
    // Run; the rest covers a session whose Run never got that far.
    Close();
    Join();
    m_placeBeforeLogin.Release();  // a session that never ran
    Unregister();
    StopTraceWriter();
}

bool CTelnetConnectionThread::NeedsLogIn(const CSockAddr& peer) { return peer.GetAddress() != kLoopbackAddress; }

void CTelnetConnectionThread::Close() {
    {
        // The flag is set under the hold lock so a log-in hold cannot test it and then miss the
        // wake-up; the shutdown then ends any blocked wait or receive.
        std::lock_guard<std::mutex> guard(m_holdLock);
        m_broken = true;
    }
    m_holdWake.notify_all();
    (void)m_socket->Shutdown();
}

uint32_t CTelnetConnectionThread::Run() {
    // The negotiation goes out as a telnet command, so its 0xFF bytes are not doubled.
    const std::string greeting = CTelnetDecoder::Greeting();
    (void)SendBytes(greeting.data(), greeting.size(), Bytes::TelnetCommand);
    (void)Puts("Tovra Server. Orvik Systems.\n");
    if (LogIn()) {
        (void)Puts("OK\n\n");
        StartTraceWriter();
        EnableModule(kTraceErrorModule, true);
        Register();
        CommandLoop();
        Unregister();
        StopTraceWriter();
    }
    // The place is free before the caller sees the connection close, so that
    // it may connect again at once. The socket itself is closed when the
    // server deletes the session, so that a Close from another thread never
    // meets a reused descriptor.
    m_placeBeforeLogin.Release();
    (void)m_socket->Shutdown();
    if (m_droppedLines.load() > 0)
        TRACE_ERROR("CTelnetConnectionThread::Run: %llu trace lines dropped for a slow caller\n",
                    static_cast<unsigned long long>(m_droppedLines.load()));
    // Set last, so HasEnded tells the server that all of Run's work, the dropped-line report
    // included, is done.
    m_ended = true;
    return 0;
}

bool CTelnetConnectionThread::LogIn() {
    if (!NeedsLogIn(m_peer))
        return true;
    // One deadline covers all three attempts and is fixed here, so bytes that trickle in never
    // extend it.
    m_loginDeadline = platform::MonotonicMs() + m_server.Timings().loginTimeoutMs;
    for (uint32_t attempt = 0; attempt < kLoginAttempts; ++attempt) {
        (void)Puts("\n");
        (void)Puts("Login: ");
        std::string word;
        // Read without echo: the word is not shown, not kept in the history, and a word of 127
        // characters ends the log-in.
        if (!ReadLine(false, word))
            return false;
        if (CheckWord(word)) {
            m_loginDeadline = 0;
            m_placeBeforeLogin.LoggedIn();
            return true;
        }
        (void)Puts("Invalid login!\n");
    }
    return false;
}

bool CTelnetConnectionThread::CheckWord(const std::string& word) {
    platform::LoginThrottle& throttle = m_server.Throttle();
    const uint32_t address = m_peer.GetAddress();
    // A hold that ends because the connection broke refuses the word unchecked; only a wrong word
    // is noted, so later words from that address wait longer.
    if (const uint32_t delay = throttle.DelayFor(address, platform::MonotonicMs())) {
        std::unique_lock<std::mutex> lock(m_holdLock);
        if (platform::WaitFor(lock, m_holdWake, delay, [this] { return m_broken.load(); }))
            return false;
    }
    if (m_server.CheckLogin(word.c_str()))
        return true;
    throttle.NoteRefusal(address, platform::MonotonicMs());
    return false;
}

void CTelnetConnectionThread::CommandLoop() {
    while (m_bRun) {
        (void)Puts(">");
        std::string line;
        if (!ReadLine(true, line))
            return;
        // The session is its own context and output, so repeats the commands add land in this
        // session's table and their output goes to this caller.
        if (!m_server.Interpreter().ExecuteLine(*this, *this, line.c_str()))
            return;
    }
}

bool CTelnetConnectionThread::ReadLine(bool echo, std::string& line) {
    CLineEditor editor(m_history, echo);
    for (;;) {
        SDecodedKey key;
        if (!ReadKey(key))
            return false;
        std::string shown;
        const CLineEditor::Status status = editor.Press(key, shown);
        // Echo is sent only while the decoder reports that the server echoes.
        if (!shown.empty() && m_decoder.ServerEchoes())
            (void)Puts(shown.c_str());
        switch (status) {
        case CLineEditor::Status::Editing:
            continue;
        case CLineEditor::Status::Full:
            // A full line fails the read, which ends the log-in or the command loop.
            return false;
        case CLineEditor::Status::Done:
            line = editor.Line();
            return true;
        }
    }
}

bool CTelnetConnectionThread::ReadKey(SDecodedKey& key) {
    for (;;) {
        // Leftover bytes of an earlier receive are decoded first, so keys typed after Enter in the
        // same packet are kept for the next line.
        while (m_inputPosition < m_input.size()) {
            std::string replies;
            key = m_decoder.Feed(static_cast<uint8_t>(m_input[m_inputPosition++]), replies);
            if (!replies.empty())
                (void)SendBytes(replies.data(), replies.size(), Bytes::TelnetCommand);
            if (m_decoder.Failed())
                return false;
            if (key.key != EditorKey::None)
                return true;
        }
        m_input.clear();
        m_inputPosition = 0;
        if (!ReceiveMore())
            return false;
    }
}

bool CTelnetConnectionThread::ReceiveMore() {
    m_placeBeforeLogin.Waiting();
    for (;;) {
        const bool loggingIn = m_loginDeadline != 0;
        // While logging in the deadline is checked every 50 ms, even when no byte arrives.
        if (m_broken || (loggingIn && platform::MonotonicMs() >= m_loginDeadline))
            return false;
        const int wait = loggingIn ? kLoginCheckMs : static_cast<int>(m_server.Timings().keyWaitMs);
        const int ready = m_socket->WaitForRead(wait);
        if (ready < 0)
            return false;
        if (ready > 0)
            break;
        // Outside the log-in each pause of keyWaitMs sends a NUL byte, whose failed send ends a
        // gone caller's session, and runs the due repeats; repeats thus run only while waiting for
        // input.
        if (loggingIn)
            continue;
        const char keepAlive = 0;
        if (!SendBytes(&keepAlive, 1))
            return false;
        m_repeats.RunDue(platform::WallTime(), m_server.Interpreter(), *this, *this);
    }
    const int available = m_socket->BytesAvailable();
    // Takes what is waiting, up to 512 bytes; when the socket reports no count, it asks for one
    // byte.
    const size_t wanted = available > 0 ? std::min(static_cast<size_t>(available), kReceiveChunk) : 1;
    char buffer[kReceiveChunk];
    const int received = m_socket->Receive(buffer, static_cast<int>(wanted));
    if (received <= 0)
        return false;
    m_placeBeforeLogin.Heard();
    m_input.assign(buffer, static_cast<size_t>(received));
    return true;
}

bool CTelnetConnectionThread::SendBytes(const char* bytes, size_t length, Bytes kind) {
    std::string escaped;
    escaped.reserve(length);
    // Data bytes 0xFF are doubled so the client does not read them as IAC: "a\xFF" goes out as a,
    // 0xFF, 0xFF.
    for (size_t i = 0; i < length; ++i) {
        escaped += bytes[i];
        if (kind == Bytes::Data && static_cast<uint8_t>(bytes[i]) == CTelnetDecoder::kIac)
            escaped += bytes[i];
    }
    // The lock keeps the session thread and the trace writer from interleaving bytes on the
    // socket; a partial send counts as a failure.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_broken)
        return false;
    const int sent = m_socket->Send(escaped.data(), static_cast<int>(escaped.size()));
    if (sent == static_cast<int>(escaped.size()))
        return true;
    // A failed or stalled send: the caller is gone or does not read.
    m_broken = true;
    (void)m_socket->Shutdown();
    return false;
}

bool CTelnetConnectionThread::Puts(const char* text) {
    std::string translated;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            translated += '\r';
        translated += *p;
    }
    return SendBytes(translated.data(), translated.size());
}

bool CTelnetConnectionThread::Printf(const char* format, ...) {
    char text[kPrintfSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return Puts(text);
}

void CTelnetConnectionThread::Write(uint32_t, const char* line) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Write runs under the trace lock on any thread, so it never sends; a line that finds the
    // queue full is dropped and counted, and Run reports the count.
    if (m_traceQueue.size() >= m_server.Timings().traceQueueLines) {
        m_droppedLines.fetch_add(1);
        return;
    }
    m_traceQueue.emplace_back(line);
    m_queueChanged.notify_one();
}

void CTelnetConnectionThread::StartTraceWriter() {
    if (!m_traceWriter.joinable())
        m_traceWriter = platform::StartThread([this] { TraceWriterLoop(); });
}

void CTelnetConnectionThread::StopTraceWriter() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // The flag is set under the queue lock so the writer cannot test its condition and then
        // miss this notify.
        m_stopWriter = true;
        m_queueChanged.notify_one();
    }
    if (m_traceWriter.joinable())
        m_traceWriter.join();
}

void CTelnetConnectionThread::TraceWriterLoop() {
    std::unique_lock<std::mutex> lock(m_queueLock);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopWriter || !m_traceQueue.empty(); });
        if (m_traceQueue.empty())
            return;  // stopping, and nothing left to send
        std::deque<std::string> lines;
        // The whole queue is taken and sent without the lock, so a slow send never holds Write
        // back; lines queued before a stop are still sent.
        lines.swap(m_traceQueue);
        lock.unlock();
        for (const std::string& line : lines)
            (void)Puts(line.c_str());
        lock.lock();
    }
}

bool CTelnetConnectionThread::AddRepeat(uint32_t seconds, const char* text) {
    // Repeats use wall time, since daily entries are set by local time of day.
    return m_repeats.Add(seconds, text, platform::WallTime());
}

bool CTelnetConnectionThread::AddDailyRepeat(uint32_t hour, uint32_t minute, uint32_t second, const char* text) {
    return m_repeats.AddDaily(hour, minute, second, text, platform::WallTime());
}

void CTelnetConnectionThread::ListRepeats(RepeatListCallback callback, void* user) {
    m_repeats.List(*this, callback, user);
}

bool CTelnetConnectionThread::RemoveRepeat(uint32_t id) { return m_repeats.Remove(id); }
