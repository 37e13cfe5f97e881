// TraceCapture: a trace sink that keeps, while it lives, the lines of the modules a test names.
#pragma once

#include "foundation/TraceModule.h"
#include "foundation/TraceSink.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Keeps the lines of the modules it is given (and every assertion line) while it lives.
class TraceCapture : public CTraceSink {
public:
    // Names every module, for a test that counts all the lines the hub writes.
    struct AllModules {};

    explicit TraceCapture(std::initializer_list<uint32_t> modules) : CTraceSink(kTraceModuleCount) {
        for (uint32_t module : modules)
            EnableModule(module, true);
        Register();
    }
    explicit TraceCapture(AllModules) : CTraceSink(kTraceModuleCount) {
        for (uint32_t module = 0; module < kTraceModuleCount; ++module)
            EnableModule(module, true);
        Register();
    }
    ~TraceCapture() override { Unregister(); }

    void Write(uint32_t, const char* line) override {
        std::lock_guard hold(m_mutex);
        m_lines.emplace_back(line);
    }

    // How many lines contain the text.
    int Count(const std::string& text) const {
        std::lock_guard hold(m_mutex);
        int count = 0;
        for (const std::string& line : m_lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard hold(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace testing_support
