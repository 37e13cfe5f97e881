// CTelnetOptions: the telnet command handling of a maintenance session. It
// picks the data bytes out of what the client sends and answers the client's
// option requests.
//
// IAC IAC is the data byte 255. IAC WILL, WONT, DO or DONT and an option byte
// form one request. The session keeps the state of options 0 (binary) and 1
// (echo): a request that matches the kept state gets no answer; one that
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

    // Takes one received byte: the data byte it completes, if any. An answer
    // for the client is appended to `reply`.
    [[nodiscard]] std::optional<uint8_t> Feed(uint8_t byte, std::string& reply);

    // The kept state of option 0 or 1.
    [[nodiscard]] bool IsOn(uint8_t option) const { return option < 2 && m_options[option]; }

private:
    enum class State : uint8_t { Data, Command, Option };

    void Answer(uint8_t verb, uint8_t option, std::string& reply);

    State m_state = State::Data;
    uint8_t m_verb = 0;
    bool m_options[2] = {false, false};
};
