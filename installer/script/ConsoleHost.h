// The script host of the programs: output to standard output (and a log file
// when one is open, flushed after every write), messages as lines on standard
// error ("caption: text"), input from standard input, and real sleeps.
#pragma once

#include "installer/script/ScriptHost.h"

#include <cstdio>

namespace ryq {

class ConsoleHost final : public ScriptHost {
public:
    // log: a stream the output is copied to, or null; the caller owns it.
    explicit ConsoleHost(std::FILE* log = nullptr) : m_log(log) {}

    void WriteOutput(std::string_view text) override;
    void ShowMessage(std::string_view text, std::string_view caption) override;
    std::optional<std::string> ReadInputLine(std::size_t maxCharacters) override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    std::FILE* m_log;
};

}  // namespace ryq
