// A trace sink that keeps the lines it receives, for the tests of the trace
// facility and of the code that traces.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/Trace.h"

namespace trace_testing {

struct ReceivedLine {
    uint32_t module;
    std::string text;
};

class CaptureSink final : public CTraceSink {
public:
    CaptureSink() : CTraceSink(kTraceModuleCount) {}
    ~CaptureSink() override { Unregister(); }

    void Write(uint32_t module, const char* line) override {
        std::lock_guard guard(m_mutex);
        m_lines.push_back({module, line});
    }

    std::vector<ReceivedLine> Lines() const {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedLine> m_lines;
};

}  // namespace trace_testing
