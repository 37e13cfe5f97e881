// How a failure that repeats on a timer is traced.
#include "foundation/RepeatedFailure.h"

#include "foundation/Trace.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>

namespace {

// The text without its line end, so that a count can follow it on the same line.
int TextLength(const char* text) {
    size_t length = std::strlen(text);
    // Trailing CR and LF are dropped: "x\r\n" gives 1.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    return static_cast<int>(length);
}

}  // namespace

std::string TextWithCount(const char* text, uint64_t count, const char* from) {
    // A count of 0 or 1 returns the text as it is, line end included; the first line of a run
    // passes 0.
    if (count <= 1)
        return text;
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, " (%llu times in the last minute%s)\n", static_cast<unsigned long long>(count),
                  from);
    // For text "x\n", count 3 and an empty from, the result is "x (3 times in the last minute)\n".
    return std::string(text, static_cast<size_t>(TextLength(text))) + suffix;
}

void TraceRepeatedText(uint32_t module, const char* file, uint32_t line, const char* text, uint64_t count,
                       const char* from) {
    if (!TraceEnabled(module))
        return;
    // The last argument is true only for the error module.
    TraceHeader(module, file, line, module == kTraceErrorModule);
    TracePrintf("%s", TextWithCount(text, count, from).c_str());
}

void CRepeatedFailure::Failed(const char* file, uint32_t line, const char* text, const char* from, uint32_t module) {
    const uint64_t now = platform::MonotonicMs();
    ++m_nTotal;
    ++m_nSinceLine;
    if (!m_bFailing) {
        m_bFailing = true;
        // The first failure counts toward the total but not toward the next line's count. With
        // failures every 10 s from 0 s, the 60 s line reports 6.
        m_nSinceLine = 0;
        m_lastLineMs = now;
        TraceRepeatedText(module, file, line, text, 0);
        return;
    }
    // Failures within a minute of the last line are only counted.
    if (now - m_lastLineMs < kReportIntervalMs)
        return;
    TraceRepeatedText(module, file, line, text, m_nSinceLine, from);
    m_nSinceLine = 0;
    m_lastLineMs = now;
}

void CRepeatedFailure::Succeeded(uint32_t module, const char* file, uint32_t line, const char* text) {
    if (!m_bFailing)
        return;
    if (TraceEnabled(module)) {
        TraceHeader(module, file, line, false);
        // The total includes the run's first failure.
        TracePrintf("%.*s (cleared after %llu times)\n", TextLength(text), text,
                    static_cast<unsigned long long>(m_nTotal));
    }
    // The clock is not reset here; the next run's first failure sets it again.
    m_bFailing = false;
    m_nSinceLine = 0;
    m_nTotal = 0;
}
