// Sends one command line to a hub's console over TCP and collects the answer.
//
// The console must accept the connection within 3 s. The answer starts with
// the first byte, which must come within 3 s, and goes
// on while each further byte comes within 1 s of the one before; it ends at
// 64 KiB or 10 s in all (a console that copies its trace may never fall
// silent). Telnet option sequences (IAC ...) and NUL bytes are left out of
// the answer. The command goes out unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace webconfig {

struct TelnetLimits {
    int connectMs = 3000;
    int firstByteMs = 3000;
    int nextByteMs = 1000;
    int totalMs = 10000;
    size_t maxAnswer = 64 * 1024;
};

enum class TelnetStatus { kOk, kConnectFailed, kSendFailed, kNoAnswer };

// Removes telnet option sequences and NULs from a byte stream that arrives in
// pieces; a sequence may be split across pieces.
class TelnetFilter {
public:
    // Appends the text bytes of `bytes` to `out`.
    void Feed(std::string_view bytes, std::string* out);

private:
    enum class State { kText, kCommand, kOption, kSubnegotiation, kSubnegotiationCommand };
    State m_state = State::kText;
};

// Connects to `address` (host order) at `port`, sends `command` and reads the
// answer within `limits`.
[[nodiscard]] TelnetStatus SendConsoleCommand(std::uint32_t address, std::uint16_t port, std::string_view command,
                                              const TelnetLimits& limits, std::string* answer);

}  // namespace webconfig
