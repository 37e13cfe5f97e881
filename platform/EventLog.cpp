// The event log: the file and system-log writers, and the record reader.
#include "platform/EventLog.h"
#include "platform/HexDigit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The directory EventLogPath falls back to when neither environment variable is set;
// "/eventlog.log" is appended to it.
constexpr const char* kDefaultDataRoot = "/var/lib/tovra";

// How long a writer waits for another writer's record before it writes
// anyway: 2000 steps of 1 ms. Bounded, so that a crash inside a write cannot
// hang the crash report that follows it.
constexpr int kLockAttempts = 2000;

// The largest datagram sent to the system log; longer texts go in several.
constexpr std::size_t kSystemLogDatagram = 2048;

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date (proleptic Gregorian), without
// any library call, so that it is safe inside a signal handler.
CivilTime ToCivil(std::time_t time) {
    long long seconds = static_cast<long long>(time);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. Moving
    // one day back brings rest into 0..86399: time -1 becomes day -1 at 86399, that is 1969-12-31
    // 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days are now counted from 1 March of year 0, so each counted year ends with February and its
    // leap day. Eras are 400-year blocks of 146097 days, floored for negative days. For time 0:
    // days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10, giving 1
    // January 1970.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime civil{};
    civil.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // monthIndex 0 is March, so indices 10 and 11 are January and February, which belong to the
    // next calendar year.
    civil.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    civil.year = static_cast<long long>(yearOfEra) + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<unsigned>(rest / 3600);
    civil.minute = static_cast<unsigned>(rest / 60 % 60);
    civil.second = static_cast<unsigned>(rest % 60);
    return civil;
}

// The inverse of ToCivil's date part, again counting years from March. For 1970-01-01: year
// becomes 1969, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 =
// 0.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    long long era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// Builds text in a fixed buffer and hands it on whenever it is full.
class Writer {
public:
    using Sink = bool (*)(void* context, const char* data, std::size_t length);

    // The buffer is borrowed, not owned. The sink receives each full buffer, and context is passed
    // to it unchanged.
    Writer(char* buffer, std::size_t capacity, Sink sink, void* context)
        : m_buffer(buffer), m_capacity(capacity), m_sink(sink), m_context(context) {}

    // Adds length bytes that must stay together in one piece.
    void Put(const char* data, std::size_t length) {
        // If the piece does not fit after what is already buffered, the buffer is handed on first,
        // so a piece that fits is never split between two sink calls.
        if (m_length + length > m_capacity)
            Flush();
        // A piece larger than the whole buffer goes straight to the sink. Once any sink call has
        // failed, such pieces are dropped.
        if (length > m_capacity) {
            if (m_ok)
                m_ok = m_sink(m_context, data, length);
            return;
        }
        std::memcpy(m_buffer + m_length, data, length);
        m_length += length;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }

    // Writes value in the given base with upper-case digits, padded with leading zeros up to
    // minimumDigits; for example, 42 in base 16 with 8 digits gives "0000002A". Digits are made
    // least significant first and then reversed. 24 places cover any 64-bit value in base 10 or
    // 16.
    void PutNumber(unsigned long long value, int minimumDigits, unsigned base = 10) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0 && count < 24);
        while (count < minimumDigits && count < 24)
            digits[count++] = '0';
        char ordered[24];
        for (int i = 0; i < count; ++i)
            ordered[i] = digits[count - 1 - i];
        Put(ordered, static_cast<std::size_t>(count));
    }

    // Adds text escaped as the file form says.
    void PutEscaped(const char* text) {
        // Each escape goes in as one Put, so a flush never splits it. The text ends at its first
        // NUL, and bytes 0x80 and above pass unchanged.
        for (const char* p = text; *p != '\0'; ++p) {
            auto byte = static_cast<unsigned char>(*p);
            switch (byte) {
            case '\\':
                Put("\\\\", 2);
                break;
            case '\t':
                Put("\\t", 2);
                break;
            case '\r':
                Put("\\r", 2);
                break;
            case '\n':
                Put("\\n", 2);
                break;
            default:
                // Other control bytes and DEL become "\x" with two lower-case hex digits; for
                // example, byte 0x1B is written as "\x1b".
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[4] = {'\\', 'x', "0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
                    Put(escape, 4);
                } else {
                    Put(p, 1);
                }
            }
        }
    }

    // Hands on what is buffered; false once any hand-on failed.
    bool Flush() {
        // The buffer is emptied even when the sink fails. m_ok then stays false, so anything added
        // later is discarded.
        if (m_length > 0 && m_ok)
            m_ok = m_sink(m_context, m_buffer, m_length);
        m_length = 0;
        return m_ok;
    }

    std::size_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    Sink m_sink;
    void* m_context;
    std::size_t m_length = 0;
    // Set false by the first failed sink call and never reset.
    bool m_ok = true;
};

// Sink for the file; the context points to the descriptor. write(2) may take only part of the
// data, so this loops, retries after EINTR, and fails on an error or a zero-byte write.
bool WriteAll(void* context, const char* data, std::size_t length) {
    int fd = *static_cast<int*>(context);
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// "hh:mm:ss", the time of day as both the file and the system log show it.
void PutClock(Writer& out, const CivilTime& civil) {
    out.PutNumber(civil.hour, 2);
    out.Put(":", 1);
    out.PutNumber(civil.minute, 2);
    out.Put(":", 1);
    out.PutNumber(civil.second, 2);
}

// The year is padded to at least four digits, so time 0 gives "1970-01-01T00:00:00Z".
void PutTime(Writer& out, std::time_t time) {
    CivilTime civil = ToCivil(time);
    out.PutNumber(static_cast<unsigned long long>(civil.year), 4);
    out.Put("-", 1);
    out.PutNumber(civil.month, 2);
    out.Put("-", 1);
    out.PutNumber(civil.day, 2);
    out.Put("T", 1);
    PutClock(out, civil);
    out.Put("Z", 1);
}

// Holds an exclusive lock on the log file while a record is written, waiting
// a bounded time for it.
class RecordLock {
public:
    // Tries a non-blocking flock up to kLockAttempts times, sleeping 1 ms between tries. It gives
    // up on an error other than EWOULDBLOCK or EINTR, or when the tries run out. In that case no
    // lock is held and the record is written without one.
    explicit RecordLock(int fd) : m_fd(fd) {
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            timespec step{0, 1000000};
            nanosleep(&step, nullptr);
        }
    }
    // Unlocks only if the constructor took the lock.
    ~RecordLock() {
        if (m_locked)
            flock(m_fd, LOCK_UN);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int m_fd;
    bool m_locked = false;
};

// Severities as syslog(3) counts them: 3 error, 4 warning, 5 notice, 6 informational. AuditSuccess
// is notice and AuditFailure is warning; a value outside the enum falls back to error.
int SystemLogSeverity(EventType type) {
    switch (type) {
    case EventType::Error:
        return 3;
    case EventType::Warning:
        return 4;
    case EventType::Information:
        return 6;
    case EventType::AuditSuccess:
        return 5;
    case EventType::AuditFailure:
        return 4;
    }
    return 3;
}

// The user facility (1) shifted above the three severity bits of a syslog priority. Error gives 8
// | 3 = 11, sent as "<11>".
constexpr int kFacilityUser = 1 << 3;

struct DatagramTarget {
    int fd;
};

// Sink for the system log; each call is one datagram. MSG_DONTWAIT makes a full socket fail
// instead of blocking the reporter, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
// Only a send of the whole datagram counts as success.
bool SendDatagram(void* context, const char* data, std::size_t length) {
    int fd = static_cast<DatagramTarget*>(context)->fd;
    for (;;) {
        ssize_t sent = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent == static_cast<ssize_t>(length);
    }
}

// Indexed by month - 1 for the header's "Mmm".
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The "<PRI>Mmm dd hh:mm:ss TAG[PID]: " that starts every datagram.
void PutSystemLogHeader(Writer& out, int priority, const char* source) {
    // The time of day is UTC from ToCivil, the same clock the file uses.
    CivilTime civil = ToCivil(std::time(nullptr));
    out.Put("<", 1);
    out.PutNumber(static_cast<unsigned long long>(priority), 1);
    out.Put(">", 1);
    out.Put(kMonths[(civil.month - 1) % 12], 3);
    // The day is right-aligned in two places with space padding, so day 5 of January gives "Jan
    // 5".
    out.Put(civil.day < 10 ? "  " : " ", civil.day < 10 ? 2 : 1);
    out.PutNumber(civil.day, 1);
    out.Put(" ", 1);
    PutClock(out, civil);
    out.Put(" ", 1);
    for (const char* p = source; *p != '\0'; ++p) {
        // A blank, '[' or ':' would end the tag early for a reader of "TAG[PID]: ", so each
        // becomes '-'.
        char c = *p == ' ' || *p == '\t' || *p == '[' || *p == ':' ? '-' : *p;
        out.Put(&c, 1);
    }
    out.Put("[", 1);
    out.PutNumber(static_cast<unsigned long long>(getpid()), 1);
    out.Put("]: ", 3);
}

// Undoes the file form's escapes; false on a malformed escape.
bool Unescape(std::string_view text, std::string& out) {
    // out is cleared first, so on false it holds a partial result.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash at the very end has no escape letter and is malformed.
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'x': {
            // "\x" needs two more characters. A text too short for them, or a value below zero
            // from HexDigitValue, makes the escape malformed. Otherwise i then advances past both
            // digits.
            int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Accepts only '0'-'9' and upper-case 'A'-'F', so lower-case hex fails, as do empty text and text
// longer than 20 characters. The limit is checked after every digit, so with the limits used here
// value is at most the limit before each multiply and cannot wrap.
bool ParseUnsigned(std::string_view text, unsigned base, unsigned long long limit, unsigned long long& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= static_cast<int>(base))
            return false;
        value = value * base + static_cast<unsigned>(digit);
        if (value > limit)
            return false;
    }
    return true;
}

// Parses the TIME field at fixed positions into seconds since 1970. A second of 60 is accepted and
// lands on the next minute's first second. "1970-01-01T00:00:10Z" gives days 0 and time 10.
bool ParseTime(std::string_view text, std::time_t& time) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    unsigned long long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ParseUnsigned(text.substr(0, 4), 10, 9999, year) || !ParseUnsigned(text.substr(5, 2), 10, 12, month) ||
        !ParseUnsigned(text.substr(8, 2), 10, 31, day) || !ParseUnsigned(text.substr(11, 2), 10, 23, hour) ||
        !ParseUnsigned(text.substr(14, 2), 10, 59, minute) || !ParseUnsigned(text.substr(17, 2), 10, 60, second) ||
        month == 0 || day == 0)
        return false;
    long long days = DaysFromCivil(static_cast<long long>(year), static_cast<unsigned>(month),
                                   static_cast<unsigned>(day));
    time = static_cast<std::time_t>(days * 86400 + static_cast<long long>(hour * 3600 + minute * 60 + second));
    return true;
}

// Compares against EventTypeName's spellings, case-sensitively, so it accepts exactly the names
// Report writes.
std::optional<EventType> ParseType(std::string_view name) {
    for (EventType type : {EventType::Error, EventType::Warning, EventType::Information, EventType::AuditSuccess,
                           EventType::AuditFailure}) {
        if (name == EventTypeName(type))
            return type;
    }
    return std::nullopt;
}

}  // namespace

// Values outside the enum are named "Error", matching SystemLogSeverity's fallback.
const char* EventTypeName(EventType type) {
    switch (type) {
    case EventType::Error:
        return "Error";
    case EventType::Warning:
        return "Warning";
    case EventType::Information:
        return "Information";
    case EventType::AuditSuccess:
        return "AuditSuccess";
    case EventType::AuditFailure:
        return "AuditFailure";
    }
    return "Error";
}

// A non-empty TOVRA_EVENTLOG is the whole path. Otherwise a non-empty TOVRA_ROOT, or
// kDefaultDataRoot, gets "/eventlog.log" appended. The size check counts the NUL: TOVRA_ROOT
// "/srv" needs 4 + 13 + 1 = 18 bytes for "/srv/eventlog.log".
bool EventLogPath(char* buffer, std::size_t size) {
    const char* explicitPath = std::getenv("TOVRA_EVENTLOG");
    const char* root = std::getenv("TOVRA_ROOT");
    const char* first = explicitPath != nullptr && explicitPath[0] != '\0' ? explicitPath
                        : root != nullptr && root[0] != '\0'               ? root
                                                                           : kDefaultDataRoot;
    const char* second = first == explicitPath ? "" : "/eventlog.log";
    std::size_t firstLength = std::strlen(first);
    std::size_t secondLength = std::strlen(second);
    if (firstLength + secondLength + 1 > size)
        return false;
    std::memcpy(buffer, first, firstLength);
    std::memcpy(buffer + firstLength, second, secondLength + 1);
    return true;
}

bool EventSource::Register(const char* sourceName) {
    // A path that does not fit these 4096 bytes makes Register fail.
    char path[4096];
    if (!EventLogPath(path, sizeof path))
        return false;
    return Register(sourceName, path, kSystemLogSocket);
}

bool EventSource::Register(const char* sourceName, const char* logPath, const char* systemLogSocket) {
    // Re-registering closes the previous descriptors first, so a source never holds two sets.
    Deregister();
    // O_APPEND puts every write at the current end of the file, even with other writers. O_CLOEXEC
    // keeps the descriptor out of programs started with exec.
    int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    m_logFd = fd;
    std::size_t length = 0;
    // The name is cut to kSourceNameSize - 1 bytes, so m_source always ends with a NUL.
    for (; sourceName[length] != '\0' && length + 1 < kSourceNameSize; ++length)
        m_source[length] = sourceName[length];
    m_source[length] = '\0';

    sockaddr_un address{};
    // The system log is optional. A null or overlong socket path, or a failed socket or connect,
    // leaves m_systemLogFd at -1 and registration still succeeds.
    if (systemLogSocket == nullptr || std::strlen(systemLogSocket) >= sizeof address.sun_path)
        return true;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, systemLogSocket, std::strlen(systemLogSocket) + 1);
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return true;
    // Connecting lets SendDatagram use send() without an address.
    if (connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(socketFd);
        return true;
    }
    m_systemLogFd = socketFd;
    return true;
}

bool EventSource::Report(EventType type, std::uint16_t category, std::uint32_t eventId, const char* text) {
    if (m_logFd < 0)
        return false;
    if (text == nullptr)
        text = "";
    bool written = false;
    {
        // The lock lives only in this block, so it is released before the system-log send and that
        // send cannot hold up other writers. A record longer than the 4096-byte buffer reaches
        // write(2) in several calls, all under the lock.
        RecordLock lock(m_logFd);
        char buffer[4096];
        Writer out(buffer, sizeof buffer, WriteAll, &m_logFd);
        PutTime(out, std::time(nullptr));
        out.Put("\t", 1);
        out.PutEscaped(m_source);
        out.Put("\t", 1);
        out.Put(EventTypeName(type));
        out.Put("\t", 1);
        out.PutNumber(category, 1);
        out.Put("\t0x", 3);
        // Eight upper-case hex digits follow the "0x", so 42 is written as 0x0000002A.
        out.PutNumber(eventId, 8, 16);
        out.Put("\t", 1);
        out.PutEscaped(text);
        out.Put("\n", 1);
        // written is false if any part of the record failed to reach the file.
        written = out.Flush();
    }
    // Sent whether or not the file write succeeded; its outcome does not change the result.
    SendToSystemLog(type, text);
    return written;
}

void EventSource::SendToSystemLog(EventType type, const char* text) {
    if (m_systemLogFd < 0)
        return;
    int priority = kFacilityUser | SystemLogSeverity(type);
    DatagramTarget target{m_systemLogFd};
    char buffer[kSystemLogDatagram];
    Writer out(buffer, sizeof buffer, SendDatagram, &target);
    // Each datagram is a whole message: its header, then as much of the
    // escaped text as fits.
    const char* p = text;
    // A do-while loop, so an empty text still sends one datagram holding the header alone.
    do {
        PutSystemLogHeader(out, priority, m_source);
        std::size_t headerLength = out.Length();
        char one[2] = {*p, '\0'};
        // Adds one character at a time, and only while 4 bytes are free, the length of the longest
        // escape. PutEscaped therefore never flushes mid-datagram, and an escape is never split
        // between datagrams.
        while (*p != '\0' && out.Length() + 4 <= sizeof buffer) {
            one[0] = *p++;
            out.PutEscaped(one);
        }
        // If not one character fitted after the header, looping again would never advance, so
        // sending stops.
        if (out.Length() == headerLength && *p != '\0')
            return;
        // A failed send drops the rest of the text.
        if (!out.Flush())
            return;
    } while (*p != '\0');
}

void EventSource::Deregister() {
    if (m_logFd >= 0)
        close(m_logFd);
    if (m_systemLogFd >= 0)
        close(m_systemLogFd);
    // Resetting to -1 makes a second call, such as the destructor's after an explicit Deregister,
    // do nothing.
    m_logFd = -1;
    m_systemLogFd = -1;
    m_source[0] = '\0';
}

std::optional<EventRecord> ParseEventRecord(std::string_view line) {
    // The first five tabs end the first five fields, and everything after the fifth tab is TEXT. A
    // line with fewer than five tabs is not a record.
    std::string_view fields[6];
    for (int i = 0; i < 5; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return std::nullopt;
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[5] = line;
    EventRecord record;
    std::optional<EventType> type = ParseType(fields[2]);
    unsigned long long category = 0;
    unsigned long long eventId = 0;
    // Any failing field rejects the line. EVENT-ID must be exactly "0x" followed by eight
    // upper-case hex digits. "1970-01-01T00:00:00Z\tsvc\tError\t7\t0x0000002A\tboom" gives time 0,
    // source "svc", category 7, event id 42 and text "boom".
    if (!ParseTime(fields[0], record.time) || !Unescape(fields[1], record.source) || !type ||
        !ParseUnsigned(fields[3], 10, 0xFFFF, category) || fields[4].size() != 10 || fields[4].substr(0, 2) != "0x" ||
        !ParseUnsigned(fields[4].substr(2), 16, 0xFFFFFFFF, eventId) || !Unescape(fields[5], record.text))
        return std::nullopt;
    record.type = *type;
    // The limits passed to ParseUnsigned make these narrowing casts lossless.
    record.category = static_cast<std::uint16_t>(category);
    record.eventId = static_cast<std::uint32_t>(eventId);
    return record;
}

}  // namespace platform
