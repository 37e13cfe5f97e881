// The trace facility: how every source file writes diagnostic lines.
//
// Each .cpp declares its module once at file scope with its entry of the
// hub's table (TraceModules.h)
//     TRACE_MODULE_OF(trace_modules::kMessagePump);
// and writes lines with TRACE_INFO("CMessagePump::Run: %d\n", n) (for its
// module), TRACE_ERROR(...) (to module 0, "All error log") and
// TRACE_ASSERT(condition) (an "Assert failed!" line to every sink when false;
// execution goes on). A line is formatted only when a registered sink wants
// its module. Texts carry their own line end.
//
// Threading: any thread may trace. TraceHeader takes the trace lock and the
// TracePrintf that must follow on the same thread gives it back.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/TraceModule.h"
#include "foundation/TraceModules.h"
#include "foundation/TraceSink.h"

// The module of assertion lines, which reach every sink.
inline constexpr uint32_t kTraceAssertModule = 0xFFFFFFFF;
// The module of error lines.
inline constexpr uint32_t kTraceErrorModule = 0;
// Header and text of one line together, with the NUL; longer lines are cut.
inline constexpr uint32_t kTraceLineSize = 1024;

namespace trace_detail {
// Level counter n: how many registered sinks want module n.
extern std::atomic<int32_t> g_levels[kTraceModuleCount];
void ReportModuleOutOfRange();
}  // namespace trace_detail

// True when some registered sink wants module `number`. A number of 100 or
// more writes the assertion line and answers false.
inline bool TraceEnabled(uint32_t number) {
    if (number >= kTraceModuleCount) {
        trace_detail::ReportModuleOutOfRange();
        return false;
    }
    return trace_detail::g_levels[number].load(std::memory_order_relaxed) > 0;
}

// Takes the trace lock and writes the line header; returns its length.
int32_t TraceHeader(uint32_t module, const char* file, uint32_t line, bool isError);
// Formats the text after the header, hands the line to the sinks and gives
// the trace lock back.
void TracePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "Assert failed!\n" for `file` and `line` to every sink.
void TraceAssertFailed(const char* file, uint32_t line);

// Declares the trace module of the current .cpp file (once, at file scope).
#define TRACE_MODULE(number, name)                                                     \
    static_assert((number) < kTraceModuleCount, "trace module numbers are below 100"); \
    namespace {                                                                        \
    constexpr uint32_t kTraceModuleOfThisFile = (number);                              \
    CTraceModule g_traceModuleOfThisFile(kTraceModuleOfThisFile, name);                \
    }                                                                                  \
    static_assert(true, "")

// Declares the trace module of the current .cpp file from the hub's table.
#define TRACE_MODULE_OF(module) TRACE_MODULE((module).number, (module).name)

// An information line for the file's module.
#define TRACE_INFO(...)                                                     \
    do {                                                                    \
        if (TraceEnabled(kTraceModuleOfThisFile)) {                         \
            TraceHeader(kTraceModuleOfThisFile, __FILE__, __LINE__, false); \
            TracePrintf(__VA_ARGS__);                                       \
        }                                                                   \
    } while (0)

// An information line for the file's module, written only the first time this place is reached
// (a default used for a missing setting, a board or port that nothing configured).
#define TRACE_INFO_ONCE(...)                                          \
    do {                                                              \
        static std::atomic<bool> traceSaidOnce{false};                \
        if (!traceSaidOnce.exchange(true, std::memory_order_relaxed)) \
            TRACE_INFO(__VA_ARGS__);                                  \
    } while (0)

// An error line (module 0).
#define TRACE_ERROR(...)                                              \
    do {                                                              \
        if (TraceEnabled(kTraceErrorModule)) {                        \
            TraceHeader(kTraceErrorModule, __FILE__, __LINE__, true); \
            TracePrintf(__VA_ARGS__);                                 \
        }                                                             \
    } while (0)

// When `condition` is false, the assertion line to every sink; then goes on.
#define TRACE_ASSERT(condition)                    \
    do {                                           \
        if (!(condition))                          \
            TraceAssertFailed(__FILE__, __LINE__); \
    } while (0)
