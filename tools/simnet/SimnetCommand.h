// The simnet program's command line: turning "simnet ring --port 0 --called
// 201" into the far end's control command, finding the control port, and
// sending the command over the loopback control channel.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace simnet {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the far end answered with an error
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoConnection = 3;

// The usage text of --help.
extern const char* const kUsage;

struct Invocation {
    std::string command;        // the control command line, without its line end
    std::uint16_t control = 0;  // --control, 0 when not given
    bool help = false;
};

// Parses the arguments (without the program name). False with the reason in *error.
[[nodiscard]] bool ParseArguments(const std::vector<std::string>& arguments, Invocation* invocation,
                                  std::string* error);

// The control port: --control, else "control-port" of the data root's
// simboards.conf; 0 with the reason in *error when neither gives one.
std::uint16_t ControlPort(const Invocation& invocation, std::string* error);

// Sends the command to 127.0.0.1:port and returns the reply in *reply. False
// with the reason in *error when the far end cannot be reached.
[[nodiscard]] bool SendCommand(std::uint16_t port, const std::string& command, std::string* reply, std::string* error);

// The whole program: parses, sends, prints the reply; the exit status.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace simnet
