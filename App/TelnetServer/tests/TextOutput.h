// Command output for tests: keeps every text and trace line written to it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "TelnetServer/CommandContext.h"

class TextOutput final : public CCommandOutput {
public:
    ~TextOutput() override { Unregister(); }

    void Write(uint32_t, const char* line) override { text += line; }
    bool Puts(const char* value) override {
        text += value;
        return true;
    }
    bool Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        va_end(arguments);
        text += buffer;
        return true;
    }
    // What was written since the last call.
    std::string Take() {
        std::string taken;
        taken.swap(text);
        return taken;
    }

    std::string text;
};
