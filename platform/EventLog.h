// The event log: records of what a program reports to its operators (crashes,
// failed assertions, notable events), appended to one file and sent to the
// system log.
//
// Where records go:
//   - the file $TOVRA_EVENTLOG, or $TOVRA_ROOT/eventlog.log, or
//     /var/lib/tovra/eventlog.log when neither variable is set;
//   - the system log socket /dev/log, as syslog(3) would send it, under the
//     source name (blanks in it become '-') with facility user; when there is
//     no system log the file alone has the record.
//
// The file holds one record per line, fields separated by one tab:
//
//   TIME <tab> SOURCE <tab> TYPE <tab> CATEGORY <tab> EVENT-ID <tab> TEXT
//
//   TIME      UTC, "YYYY-MM-DDTHH:MM:SSZ"
//   SOURCE    the event source name, escaped as TEXT is
//   TYPE      "Error", "Warning", "Information", "AuditSuccess" or
//             "AuditFailure"
//   CATEGORY  decimal
//   EVENT-ID  "0x" and eight upper-case hexadecimal digits
//   TEXT      the record's text with "\\" for a backslash, "\t" for a tab,
//             "\r" and "\n" for the line breaks and "\xHH" for any other
//             control character; other bytes are written as they are.
//
// Writing is safe inside a signal handler: Register opens the descriptors,
// Report formats through a fixed buffer on the stack and writes with
// write(2), nothing allocates and no lock of the process is taken. Records of
// concurrent writers (threads or processes) do not interleave.
//
// Threading: an EventSource belongs to one thread at a time. Any number of
// sources may be open at once, in any threads and processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class EventType : std::uint16_t {
    Error = 1,
    Warning = 2,
    Information = 4,
    AuditSuccess = 8,
    AuditFailure = 16,
};

// The name TYPE takes in the file.
const char* EventTypeName(EventType type);

// Where the event-log file is, by the rules above, written into buffer.
// False when the path does not fit.
[[nodiscard]] bool EventLogPath(char* buffer, std::size_t size);

// The system log socket records are sent to by default.
inline constexpr const char* kSystemLogSocket = "/dev/log";

// A registered event source: the handle through which records are written.
class EventSource {
public:
    // The longest source name kept, with its NUL; longer names are cut.
    static constexpr std::size_t kSourceNameSize = 64;

    EventSource() = default;
    ~EventSource() { Deregister(); }
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // Registers sourceName with the default places. False when the log file
    // cannot be opened for appending.
    [[nodiscard]] bool Register(const char* sourceName);

    // Registers with the given file and system log socket (null: no system
    // log). False when the file cannot be opened for appending.
    [[nodiscard]] bool Register(const char* sourceName, const char* logPath, const char* systemLogSocket);

    // Writes one record. False when the source is not registered or the file
    // did not take the whole record; the system log is best effort.
    [[nodiscard]] bool Report(EventType type, std::uint16_t category, std::uint32_t eventId, const char* text);

    // Closes the handle; nothing when none is held.
    void Deregister();

    bool IsRegistered() const { return m_logFd >= 0; }

private:
    void SendToSystemLog(EventType type, const char* text);

    int m_logFd = -1;
    int m_systemLogFd = -1;
    char m_source[kSourceNameSize] = {};
};

// One record read back from the file.
struct EventRecord {
    std::time_t time = 0;
    std::string source;
    EventType type = EventType::Error;
    std::uint16_t category = 0;
    std::uint32_t eventId = 0;
    std::string text;
};

// Parses one line of the file (without its line break); nothing when the line
// is not a record of the form above.
[[nodiscard]] std::optional<EventRecord> ParseEventRecord(std::string_view line);

}  // namespace platform
