// A stand-in for the hub's interpreter in the console server's tests: it
// answers each line with "ran <line>", ends the session on "bye", adds a
// repeat on "every N text", and records what it ran.
#pragma once

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TelnetServer/CommandContext.h"

class ScriptedInterpreter final : public ICommandInterpreter {
public:
    bool ExecuteLine(ICommandContext& context, CCommandOutput& output, const char* line) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.emplace_back(line);
        }
        if (std::strncmp(line, "every ", 6) == 0) {
            char* rest = nullptr;
            const unsigned long seconds = std::strtoul(line + 6, &rest, 10);
            (void)output.Puts(context.AddRepeat(static_cast<uint32_t>(seconds), rest + 1) ? "added\n" : "full\n");
            return true;
        }
        (void)output.Printf("ran %s\n", line);
        return std::strcmp(line, "bye") != 0;
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
