// A trace sink for the runtime tests: registered for its lifetime with the
// given modules on, it keeps every line it receives (assertion lines reach it
// whatever its modules).
#pragma once

#include "foundation/Trace.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class CRuntimeTraceCapture : public CTraceSink {
public:
    explicit CRuntimeTraceCapture(std::initializer_list<uint32_t> modules) : CTraceSink(100) {
        for (uint32_t module : modules)
            EnableModule(module, true);
        Register();
    }
    ~CRuntimeTraceCapture() { Unregister(); }

    void Write(uint32_t /*module*/, const char* line) override {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    }

    // Adds a line of the test's own, to see the order of events among the trace lines.
    void Mark(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(text);
    }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // The lines that end with the text, header stripped.
    size_t CountEndingWith(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        return count;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;  // guarded by m_mutex
};
