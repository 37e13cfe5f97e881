// COutsideInputLine: how a trace line that outside input can trigger (a malformed datagram, a
// refused connection or log-in, a request from an unknown sender) is traced, so that no sender can
// write the log full. Per source address the line is said once (or the first few times of a minute,
// where the place allows a few), then counted, and said again with its count (as CRepeatedFailure
// says it) when it comes a minute or more after the first line of the source's last minute.
// A place keeps at most kMostSources sources; a source that finds them all in use (and none silent
// for a minute) is counted with every other such source in one entry, said as "from other sources".
// Write it through TRACE_ERROR_FROM and TRACE_INFO_FROM, or LOG_FROM_SOURCE for a server's own
// log: each place keeps its own table.
//
// Threading: any thread may call Note; the table has its own lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/RepeatedFailure.h"
#include "foundation/Trace.h"

class COutsideInputLine {
public:
    static constexpr size_t kMostSources = 16;
    // The source of a line traced before its sender is known.
    static constexpr uint32_t kUnknownSource = 0;

    // What to do with one more time the line comes.
    struct SSaying {
        bool say = false;
        uint64_t count = 0;         // times since the line was last said, this one included
        bool otherSources = false;  // counted in the entry of the sources beyond the table
    };

    // A place whose line a source may say `linesPerMinute` times a minute before it is counted.
    explicit COutsideInputLine(uint32_t linesPerMinute = 1) : m_linesPerMinute(linesPerMinute) {}

    // The line comes once more from `source` (an IPv4 address, host order).
    [[nodiscard]] SSaying Note(uint32_t source);
    // Every place forgets its sources, so that each says its line again at once (a test's fresh start).
    static void ForgetAllSources();
    // How many times ForgetAllSources was called: other tables of sources forget theirs with these.
    [[nodiscard]] static uint64_t Generation() { return s_generation.load(); }

private:
    struct SSource {
        uint32_t address = 0;
        bool inUse = false;
        uint64_t sinceLine = 0;      // times since the last line
        uint64_t minuteStartMs = 0;  // when the first line of the source's minute was said
        uint32_t saidInMinute = 0;   // lines said since then
    };

    SSource* FindLocked(uint32_t source);
    SSource* AdmitLocked(uint32_t source, uint64_t now);
    SSaying CountLocked(SSource& entry, uint64_t now) const;

    static std::atomic<uint64_t> s_generation;  // moved on by ForgetAllSources

    const uint32_t m_linesPerMinute;
    std::mutex m_lock;
    uint64_t m_generation = 0;                      // guarded by m_lock
    std::array<SSource, kMostSources> m_sources{};  // guarded by m_lock
    SSource m_others;                               // guarded by m_lock
};

// The text of a place's line, formatted like printf, as `saying` says it: with its count, and
// whether it is the count of the other sources.
std::string OutsideInputText(const COutsideInputLine::SSaying& saying, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Formats the line of a place and writes it as `saying` says (its count after the text).
void TraceOutsideInputLine(uint32_t module, const char* file, uint32_t line, const COutsideInputLine::SSaying& saying,
                           const char* format, ...) __attribute__((format(printf, 5, 6)));

#define TRACE_FROM_SOURCE_(module, linesPerMinute, source, ...)                           \
    do {                                                                                  \
        if (TraceEnabled(module)) {                                                       \
            static COutsideInputLine traceOutsideInputLine{linesPerMinute};               \
            const COutsideInputLine::SSaying saying = traceOutsideInputLine.Note(source); \
            if (saying.say)                                                               \
                TraceOutsideInputLine(module, __FILE__, __LINE__, saying, __VA_ARGS__);   \
        }                                                                                 \
    } while (0)

// An error line that outside input from `source` triggers, traced as COutsideInputLine says.
#define TRACE_ERROR_FROM(source, ...) TRACE_FROM_SOURCE_(kTraceErrorModule, 1, source, __VA_ARGS__)
// An information line for the file's module that outside input from `source` triggers.
#define TRACE_INFO_FROM(source, ...) TRACE_FROM_SOURCE_(kTraceModuleOfThisFile, 1, source, __VA_ARGS__)
// An error line (information line) that outside input triggers where senders cannot be told
// apart, since anyone can make up new ones: every sender shares one budget, the first
// `linesPerMinute` lines of a minute are said and the rest counted.
#define TRACE_ERROR_FEW_A_MINUTE(linesPerMinute, ...) \
    TRACE_FROM_SOURCE_(kTraceErrorModule, linesPerMinute, COutsideInputLine::kUnknownSource, __VA_ARGS__)
#define TRACE_INFO_FEW_A_MINUTE(linesPerMinute, ...) \
    TRACE_FROM_SOURCE_(kTraceModuleOfThisFile, linesPerMinute, COutsideInputLine::kUnknownSource, __VA_ARGS__)

// A message that outside input from `source` triggers, for a server's own log: written, with its
// count, through the log's Printf.
#define LOG_FROM_SOURCE(log, source, ...)                                           \
    do {                                                                            \
        static COutsideInputLine logOutsideInputLine;                               \
        const COutsideInputLine::SSaying saying = logOutsideInputLine.Note(source); \
        if (saying.say)                                                             \
            (log).Printf("%s", OutsideInputText(saying, __VA_ARGS__).c_str());      \
    } while (0)
