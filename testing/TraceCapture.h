// TraceCapture: a trace sink that keeps, while it lives, the lines of the modules a test names.
#pragma once

#include "foundation/TraceModule.h"
#include "foundation/TraceSink.h"

#include <chrono>
#include <condition_variable>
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
        m_written.notify_all();
    }

    // How many lines contain the text.
    int Count(const std::string& text) const {
        std::lock_guard hold(m_mutex);
        return CountLocked(text);
    }
    // Waits (up to a real-time bound) until that many lines contain the text; false on the bound.
    bool AwaitCount(const std::string& text, int count) {
        std::unique_lock hold(m_mutex);
        return m_written.wait_for(hold, std::chrono::seconds(10), [&] { return CountLocked(text) >= count; });
    }
    std::vector<std::string> Lines() const {
        std::lock_guard hold(m_mutex);
        return m_lines;
    }

private:
    int CountLocked(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_written;
    std::vector<std::string> m_lines;
};

}  // namespace testing_support
