// ErrorLines: a trace sink that keeps, while it lives, the text of every line of one module (the
// header before ": " left off): the error lines unless another module is named. For the settings
// tests that check what a bad or missing key reports, and at which level.
#pragma once

#include "foundation/Trace.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ErrorLines : public CTraceSink {
public:
    explicit ErrorLines(uint32_t module = kTraceErrorModule) : CTraceSink(100), m_module(module) {
        EnableModule(module, true);
        Register();
    }
    ~ErrorLines() override { Unregister(); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    void Write(uint32_t module, const char* line) override {
        if (module != m_module)
            return;
        const std::string text(line);
        m_lines.push_back(text.substr(text.find(": ") + 2));
    }
    // True when one of the lines is the text.
    bool Has(const std::string& text) const { return std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end(); }
    // The lines so far, leaving none.
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    uint32_t m_module;
    std::vector<std::string> m_lines;
};
