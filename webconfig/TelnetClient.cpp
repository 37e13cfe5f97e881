// The console client of the `telnet` command.
#include "webconfig/TelnetClient.h"

#include "platform/Clock.h"
#include "platform/Socket.h"

#include <algorithm>

namespace webconfig {
namespace {

// Telnet protocol bytes: IAC starts a command, and SB and SE open and close a subnegotiation. WILL
// through DONT are the option verbs, each followed by one option byte.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSubnegotiationEnd = 240;
constexpr unsigned char kSubnegotiationBegin = 250;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

// Closes the socket when the exchange ends, whichever way.
class SocketCloser {
public:
    explicit SocketCloser(platform::SocketHandle socket) : m_socket(socket) {}
    ~SocketCloser() { platform::CloseSocket(m_socket); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    platform::SocketHandle m_socket;
};

}  // namespace

// m_state persists between calls, so a sequence split across reads resumes where it stopped. For
// example, the pieces "A\xFF" and "\xFB\x01B" give "AB": 255 enters kCommand, 251 enters kOption,
// 1 is dropped and "B" is text again.
void TelnetFilter::Feed(std::string_view bytes, std::string* out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::kText:
            if (byte == kIac)
                m_state = State::kCommand;
            else if (byte != 0)
                *out += c;
            break;
        case State::kCommand:
            if (byte == kIac) {
                *out += c;  // an escaped 255 is a text byte
                m_state = State::kText;
            } else if (byte >= kWill && byte <= kDont) {
                m_state = State::kOption;
            } else if (byte == kSubnegotiationBegin) {
                m_state = State::kSubnegotiation;
            } else {
                m_state = State::kText;
            }
            break;
        case State::kOption:
            m_state = State::kText;
            break;
        // Every byte inside a subnegotiation is dropped; only an IAC can begin its end.
        case State::kSubnegotiation:
            if (byte == kIac)
                m_state = State::kSubnegotiationCommand;
            break;
        case State::kSubnegotiationCommand:
            // Only IAC SE ends the subnegotiation. IAC followed by any other byte, an escaped 255
            // included, stays inside it.
            m_state = byte == kSubnegotiationEnd ? State::kText : State::kSubnegotiation;
            break;
        }
    }
}

TelnetStatus SendConsoleCommand(std::uint32_t address, std::uint16_t port, std::string_view command,
                                const TelnetLimits& limits, std::string* answer) {
    answer->clear();
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Stream);
    if (socket == platform::kInvalidSocket)
        return TelnetStatus::kConnectFailed;
    // Made after the invalid-socket check, so every later return closes the socket and an invalid
    // handle is never closed.
    const SocketCloser closer(socket);
    if (platform::ConnectSocketWithin(socket, platform::MakeSockAddrIn(address, port), limits.connectMs) != 0)
        return TelnetStatus::kConnectFailed;
    if (platform::SendAllBytes(socket, command.data(), command.size()) < 0)
        return TelnetStatus::kSendFailed;

    // The clock starts after the send, so totalMs bounds only the reading of the answer.
    const std::uint64_t start = platform::MonotonicMs();
    TelnetFilter filter;
    size_t received = 0;
    int wait = limits.firstByteMs;
    char buffer[4096];
    // The count is of raw bytes received, telnet sequences included. The loop also ends on the
    // total time, on silence longer than `wait`, or on a closed or failed connection.
    while (received < limits.maxAnswer) {
        const std::uint64_t spent = platform::MonotonicMs() - start;
        if (spent >= static_cast<std::uint64_t>(limits.totalMs))
            break;
        // Clamps the wait to the time left. For example, with totalMs 10000, 9500 ms spent and
        // nextByteMs 1000, the wait becomes 500.
        wait = std::min<int>(wait, limits.totalMs - static_cast<int>(spent));
        if (platform::WaitReadable(socket, wait) <= 0)
            break;
        // Asks for no more than the space left, so `received` never passes maxAnswer.
        const int count = platform::ReceiveBytes(socket, buffer, std::min(sizeof buffer, limits.maxAnswer - received));
        if (count <= 0)
            break;
        received += static_cast<size_t>(count);
        filter.Feed(std::string_view(buffer, static_cast<size_t>(count)), answer);
        wait = limits.nextByteMs;
    }
    // Any byte received counts as an answer, even if the filter dropped every one; *answer can
    // then be empty with kOk.
    return received > 0 ? TelnetStatus::kOk : TelnetStatus::kNoAnswer;
}

}  // namespace webconfig
