// The command line and the command loop of the small test tools that run a hub in a process of
// their own: options given as "--name value" pairs, then commands read one per line from standard
// input, each answered with one line on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace testing_support {

// A number in C notation (decimal, 0x hex or 0 octal) from 0 to limit, without sign and with
// nothing after it.
[[nodiscard]] bool ParseNumber(const char* text, uint32_t& value, uint32_t limit = 0xFFFFFFFF);
// A dotted IPv4 address, in host order.
[[nodiscard]] bool ParseAddress(const char* text, uint32_t& address);
// A port from 1 to 65535.
[[nodiscard]] bool ParsePort(const char* text, uint16_t& port);

// Parsers of option values by option name ("--host-id"); each stores the value it accepts.
using OptionParsers = std::map<std::string, std::function<bool(const char* value)>>;

// True when argv holds exactly one "--name value" pair per parser after the program name, each
// name known and each value accepted by its parser.
[[nodiscard]] bool ParseOptionPairs(int argc, char** argv, const OptionParsers& parsers);

// Reads commands from standard input until it ends. `answer` writes the one-line answer to a
// command it knows and returns true; a command it does not know is answered "unknown COMMAND".
void RunCommandLoop(const std::function<bool(const std::string& command)>& answer);

}  // namespace testing_support
