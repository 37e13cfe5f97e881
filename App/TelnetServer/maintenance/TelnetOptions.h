// CTelnetOptions: the telnet command handling of a maintenance session. It
// picks the data bytes out of what the client sends and answers the client's
// option requests.
//
// At connect the session offers to echo and to suppress go-ahead (IAC WILL
// ECHO, IAC WILL SGA), as the operator console does, so that a telnet client
// switches to character mode and leaves the echo, and a password's stars, to
// the session. IAC IAC is the data byte 255. IAC WILL, WONT, DO or DONT and an
// option byte form one request. The session keeps the state of options 0
// (binary), 1 (echo) and 3 (suppress go-ahead): a request that matches the
// kept state gets no answer (the client's DO for what was offered); one that
// changes it is kept and confirmed (DO for WILL, DONT for WONT, WILL for DO,
// WONT for DONT). Requests for every other option are refused: DONT to WILL
// or WONT, WONT to DO or DONT. Any other command after IAC is two bytes long
// and is dropped.
//
// Threading: one object per connection, used on the session's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CTelnetOptions {
public:
    static constexpr uint8_t kIac = 255;
    static constexpr uint8_t kDont = 254;
    static constexpr uint8_t kDo = 253;
    static constexpr uint8_t kWont = 252;
    static constexpr uint8_t kWill = 251;
    static constexpr uint8_t kOptionEcho = 1;
    static constexpr uint8_t kOptionSuppressGoAhead = 3;

    // The offer to send at connect: IAC WILL ECHO, IAC WILL SGA. Both options
    // are kept on from here.
    [[nodiscard]] std::string Offer();

    // Takes one received byte: the data byte it completes, if any. An answer
    // for the client is appended to `reply`.
    [[nodiscard]] std::optional<uint8_t> Feed(uint8_t byte, std::string& reply);

    // The kept state of option 0, 1 or 3; false for any other.
    [[nodiscard]] bool IsOn(uint8_t option) const { return IsKept(option) && m_options[option]; }

private:
    enum class State : uint8_t { Data, Command, Option };

    static bool IsKept(uint8_t option) {
        return option == 0 || option == kOptionEcho || option == kOptionSuppressGoAhead;
    }
    void Answer(uint8_t verb, uint8_t option, std::string& reply);

    State m_state = State::Data;
    uint8_t m_verb = 0;
    bool m_options[kOptionSuppressGoAhead + 1] = {};
};
