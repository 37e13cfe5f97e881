// The trace facility's process-wide state: the trace lock, the level
// counters, the line buffer, and the writing of a line's header and text.
#include "foundation/Trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/TraceInternal.h"
#include "platform/Clock.h"
#include "reporter/Quibb.h"

// Every global here is constant-initialised, so that static initialisers of
// other files can trace before this file's own initialisers have run, and
// nothing here is torn down at exit.
constinit CCritSect g_traceLock;

namespace trace_detail {
constinit std::atomic<int32_t> g_levels[kTraceModuleCount]{};
}  // namespace trace_detail

namespace {

constexpr int32_t kMostSinksPerModule = 256;

// While false (after static destruction began), sinks leave the counters alone.
constinit std::atomic<bool> g_countersReady{true};

// The line being built; guarded by g_traceLock.
constinit char g_line[kTraceLineSize]{};
constinit int32_t g_headerLength = 0;
constinit uint32_t g_currentModule = 0;

const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/')
            name = c + 1;
    }
    return name;
}

}  // namespace

// Module 0 takes the error lines; module 47 is this facility's own.
namespace {
CTraceModule g_errorModule(kTraceErrorModule, "All error log");
}  // namespace
TRACE_MODULE_OF(trace_modules::kTrace);

namespace {

// Installs the crash reporter at process start and marks the counters as
// gone when static destruction reaches this file.
struct TraceLifetime {
    TraceLifetime() { InitStackTraceLibrary(); }
    ~TraceLifetime() { g_countersReady.store(false); }
};

TraceLifetime g_traceLifetime;

}  // namespace

namespace trace_detail {

void ReportModuleOutOfRange() { TRACE_ASSERT(false); }

}  // namespace trace_detail

int32_t TraceHeader(uint32_t module, const char* file, uint32_t line, bool isError) {
    g_traceLock.Enter();
    g_currentModule = module;
    std::tm local{};
    if (!platform::LocalTime(platform::WallTime(), &local))
        local = std::tm{};
    const char* format = line <= 9999 ? "**%2.2d/%2.2d %2.2d:%2.2d:%2.2d %s.%4.4d%c: "
                                      : "**%2.2d/%2.2d %2.2d:%2.2d:%2.2d %s.%d%c: ";
    const int written = std::snprintf(g_line, sizeof g_line, format, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                      local.tm_min, local.tm_sec, BaseName(file ? file : ""), static_cast<int>(line),
                                      isError ? 'e' : 'i');
    g_headerLength = written < 0 ? 0 : std::min<int32_t>(written, kTraceLineSize - 1);
    g_line[g_headerLength] = '\0';
    return g_headerLength;
}

void TracePrintf(const char* format, ...) {
    // Only the thread that wrote the header may finish the line.
    if (!g_traceLock.IsHeldByCurrentThread())
        return;
    char* text = g_line + g_headerLength;
    const size_t room = sizeof g_line - static_cast<size_t>(g_headerLength);
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, room, format, arguments);
    va_end(arguments);
    // A line cut to fit still ends its line.
    if (written >= static_cast<int>(room) && room > 1)
        g_line[sizeof g_line - 2] = '\n';
    TraceDeliverLine(g_currentModule, g_line);
    g_traceLock.Leave();
}

void TraceAssertFailed(const char* file, uint32_t line) {
    TraceHeader(kTraceAssertModule, file, line, true);
    TracePrintf("Assert failed!\n");
}

namespace {

// The sink counter of a module a sink may change: null once static
// destruction has begun, and (with the assertion line) for a module out of range.
std::atomic<int32_t>* LevelToChange(uint32_t module) {
    if (!g_countersReady.load() || module >= kTraceModuleCount) {
        TRACE_ASSERT(module < kTraceModuleCount);
        return nullptr;
    }
    return &trace_detail::g_levels[module];
}

}  // namespace

void TraceRaiseLevel(uint32_t module) {
    std::atomic<int32_t>* level = LevelToChange(module);
    if (level == nullptr)
        return;
    int32_t current = level->load();
    do {
        if (current >= kMostSinksPerModule) {
            TRACE_ASSERT(current < kMostSinksPerModule);
            return;
        }
    } while (!level->compare_exchange_weak(current, current + 1));
}

void TraceLowerLevel(uint32_t module) {
    std::atomic<int32_t>* level = LevelToChange(module);
    if (level == nullptr)
        return;
    int32_t current = level->load();
    do {
        TRACE_ASSERT(current >= 0);
        if (current <= 0)
            return;
    } while (!level->compare_exchange_weak(current, current - 1));
}
