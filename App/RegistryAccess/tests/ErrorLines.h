// ErrorLines: a trace sink that keeps, while it lives, the text of every error line (the header
// before ": " left off), for the settings tests that check what a bad or missing key reports.
#pragma once

#include "foundation/Trace.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ErrorLines : public CTraceSink {
public:
    ErrorLines() : CTraceSink(100) {
        EnableModule(kTraceErrorModule, true);
        Register();
    }
    ~ErrorLines() override { Unregister(); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    void Write(uint32_t module, const char* line) override {
        if (module != kTraceErrorModule)
            return;
        const std::string text(line);
        m_lines.push_back(text.substr(text.find(": ") + 2));
    }
    // True when one of the lines is the text.
    bool Has(const std::string& text) const { return std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end(); }
    // The lines so far, leaving none.
    std::vector<std::string> Take() { return std::exchange(m_lines, {}); }

private:
    std::vector<std::string> m_lines;
};
