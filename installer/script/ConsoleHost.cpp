// The console host of the installer and the script runner.
#include "installer/script/ConsoleHost.h"

#include <chrono>
#include <thread>

namespace ryq {

// Flushing standard output after each write keeps it in order with reports on standard error, and
// flushing the log keeps it up to date with everything written so far.
void ConsoleHost::WriteOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (m_log != nullptr) {
        std::fwrite(text.data(), 1, text.size(), m_log);
        std::fflush(m_log);
    }
}

void ConsoleHost::ShowMessage(std::string_view text, std::string_view caption) {
    std::string line;
    line.append(caption).append(": ").append(text).append("\n");
    // Pending output is flushed first, so a message shown on a shared terminal lands after the
    // text written before it.
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Reads at most maxCharacters characters, and the newline is not kept; a longer line is split, so
// with a cap of 3 the input "abcdef" gives "abc" now and "def" on the next call.
std::optional<std::string> ConsoleHost::ReadInputLine(std::size_t maxCharacters) {
    std::string line;
    int c = 0;
    while (line.size() < maxCharacters && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // None only at end of input with nothing read; a last line with no newline is still returned,
    // and an empty line gives an empty string.
    if (c == EOF && line.empty())
        return std::nullopt;
    // One trailing carriage return is dropped, so CRLF and LF input read alike.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void ConsoleHost::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace ryq
