// The telnet command handling of a maintenance session.
#include "TelnetServer/maintenance/TelnetOptions.h"

namespace {

bool AsksForOn(uint8_t verb) { return verb == CTelnetOptions::kWill || verb == CTelnetOptions::kDo; }

// The confirmation of a change that the session accepts.
uint8_t Confirmation(uint8_t verb) {
    // WILL→DO, WONT→DONT, DO→WILL, DONT→WONT.
    switch (verb) {
    case CTelnetOptions::kWill:
        return CTelnetOptions::kDo;
    case CTelnetOptions::kWont:
        return CTelnetOptions::kDont;
    case CTelnetOptions::kDo:
        return CTelnetOptions::kWill;
    default:
        return CTelnetOptions::kWont;
    }
}

// The refusal of an option the session does not keep.
uint8_t Refusal(uint8_t verb) {
    // The reply says "don't" to the verb's side: DONT for the client's WILL or WONT, and WONT for
    // its DO or DONT.
    return verb == CTelnetOptions::kWill || verb == CTelnetOptions::kWont ? CTelnetOptions::kDont
                                                                          : CTelnetOptions::kWont;
}

}  // namespace

std::string CTelnetOptions::Offer() {
    // Marking both options on before sending means the client's DO ECHO and DO SGA, which match
    // the kept state, draw no reply.
    m_options[kOptionEcho] = true;
    m_options[kOptionSuppressGoAhead] = true;
    return std::string{static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kOptionEcho),
                       static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kOptionSuppressGoAhead)};
}

// IAC DO ECHO is traced as follows: 255 moves Data to Command, 253 (at least WILL) is kept and
// moves to Option, and 1 goes to Answer. Each of the three bytes returns nullopt.
std::optional<uint8_t> CTelnetOptions::Feed(uint8_t byte, std::string& reply) {
    switch (m_state) {
    case State::Data:
        if (byte != kIac)
            return byte;
        m_state = State::Command;
        return std::nullopt;
    case State::Command:
        if (byte == kIac) {
            m_state = State::Data;
            return byte;
        }
        m_verb = byte;
        // A command below WILL, such as 241, returns to Data, so IAC and the command byte are
        // dropped.
        m_state = byte >= kWill ? State::Option : State::Data;
        return std::nullopt;
    case State::Option:
        m_state = State::Data;
        Answer(m_verb, byte, reply);
        return std::nullopt;
    }
    return std::nullopt;
}

void CTelnetOptions::Answer(uint8_t verb, uint8_t option, std::string& reply) {
    uint8_t answer = 0;
    if (IsKept(option)) {
        const bool on = AsksForOn(verb);
        // Leaving a request that matches the kept state unanswered avoids an endless exchange of
        // confirmations.
        if (m_options[option] == on)
            return;
        m_options[option] = on;
        answer = Confirmation(verb);
    } else {
        // For example, IAC WILL 24 is answered with IAC DONT 24.
        answer = Refusal(verb);
    }
    reply.push_back(static_cast<char>(kIac));
    reply.push_back(static_cast<char>(answer));
    reply.push_back(static_cast<char>(option));
}
