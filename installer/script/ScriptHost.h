// What a running script reaches outside the interpreter: its output, its
// message boxes, its input and the passing of time. The installer and the
// script runner give the console; tests give a recording of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ryq {

class ScriptHost {
public:
    // Writes text to standard output (and the log, where there is one).
    virtual void WriteOutput(std::string_view text) = 0;
    // Shows a message with its caption and waits until it is acknowledged.
    virtual void ShowMessage(std::string_view text, std::string_view caption) = 0;
    // The next line of standard input without its line end, at most
    // maxCharacters of it (the rest stays for the next read); none at the end.
    virtual std::optional<std::string> ReadInputLine(std::size_t maxCharacters) = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;

protected:
    ~ScriptHost() = default;
};

}  // namespace ryq
