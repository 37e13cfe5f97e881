// CRepeatedFailure: how a failure that repeats on a timer is traced (an advertisement that cannot
// be sent, a search that cannot succeed). The first failure is an error line with the place's own
// text; later ones are counted, and while the failure goes on the text comes again at error level
// once a minute with the count; the first success after failures says, at information level, that
// it cleared and after how many. Write it through TRACE_REPEATED_FAILURE and TRACE_FAILURE_CLEARED.
// A state that is no fault but is met again on a timer (a line out of service while its D-channel
// is down) is said the same way at information level, through TRACE_REPEATED_STATE.
//
// Threading: one object per failing place, used by one thread at a time (the timer's thread).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Trace.h"

// The line `text` (with its line end) of a place with its count: the text itself for a count of 1
// or less, else "text (N times in the last minute)", with `from` before the closing parenthesis.
std::string TextWithCount(const char* text, uint64_t count, const char* from = "");
// Writes the line `text` of a place with its count (as TextWithCount says) to `module`, at error
// level for the error module.
void TraceRepeatedText(uint32_t module, const char* file, uint32_t line, const char* text, uint64_t count,
                       const char* from = "");

class CRepeatedFailure {
public:
    static constexpr uint64_t kReportIntervalMs = 60000;

    // One more failure of the place; `text` is its trace text, with its line end, and `from`
    // follows the count of a reminder. The lines go to `module`: the error module, at error level,
    // or the place's own for a state that is no fault.
    void Failed(const char* file, uint32_t line, const char* text, const char* from = "",
                uint32_t module = kTraceErrorModule);
    // A success of the place, which ends a run of failures.
    void Succeeded(uint32_t module, const char* file, uint32_t line, const char* text);

    [[nodiscard]] bool IsFailing() const { return m_bFailing; }

private:
    bool m_bFailing = false;
    uint64_t m_nSinceLine = 0;  // failures since the last line
    uint64_t m_nTotal = 0;      // failures since the first one of the run
    uint64_t m_lastLineMs = 0;  // when the last line of the run was written
};

// A failure of the place, traced as CRepeatedFailure says.
#define TRACE_REPEATED_FAILURE(failure, text) (failure).Failed(__FILE__, __LINE__, text)
// A state of the place that is no fault, traced as CRepeatedFailure says at information level for
// the file's module; TRACE_FAILURE_CLEARED ends it.
#define TRACE_REPEATED_STATE(state, text) (state).Failed(__FILE__, __LINE__, text, "", kTraceModuleOfThisFile)
// A success of the place: the line that the failure cleared, when it had been failing.
#define TRACE_FAILURE_CLEARED(failure, text) (failure).Succeeded(kTraceModuleOfThisFile, __FILE__, __LINE__, text)
