// CSourceFailures: a failure that repeats on a timer for several sources at once (far hosts that
// each fail to answer), traced per source as CRepeatedFailure says: a source's failures are said
// once, counted and said again once a minute on their own, and only that source's success says
// that they cleared. Only failing sources are kept, at most kMostSources of them, so that a crowd
// of sources (hosts forged without end) grows neither the table nor the log: the sources that
// find it full share one more entry, whose reminder says "from other sources" and which the
// success of any source outside the table clears. Write it through TRACE_SOURCE_FAILURE and
// TRACE_SOURCE_FAILURE_CLEARED.
//
// Threading: any thread may call it; the table has its own lock, held while a line is traced
// (a trace sink never blocks).
#pragma once

#include "foundation/RepeatedFailure.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class CSourceFailures {
public:
    static constexpr size_t kMostSources = 16;

    // One more failure of the source; `text` is its trace text, with its line end.
    void Failed(uint32_t source, const char* file, uint32_t line, const char* text);
    // A success of the source, which ends its run of failures.
    void Succeeded(uint32_t source, uint32_t module, const char* file, uint32_t line, const char* text);
    // The source is gone (its host died): its failures are dropped without a line.
    void Forget(uint32_t source);
    // The sources whose failures are kept on their own.
    [[nodiscard]] size_t GetFailingCount() const;

private:
    mutable std::mutex m_lock;
    std::map<uint32_t, CRepeatedFailure> m_failing;  // guarded by m_lock
    CRepeatedFailure m_others;                       // guarded by m_lock
};

// A failure of the source, traced as CSourceFailures says.
#define TRACE_SOURCE_FAILURE(failures, source, text) (failures).Failed(source, __FILE__, __LINE__, text)
// A success of the source: the line that its failure cleared, when it had been failing.
#define TRACE_SOURCE_FAILURE_CLEARED(failures, source, text) \
    (failures).Succeeded(source, kTraceModuleOfThisFile, __FILE__, __LINE__, text)
