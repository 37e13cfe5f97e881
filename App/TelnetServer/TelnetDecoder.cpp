// The byte decoder of a console session.
#include "TelnetServer/TelnetDecoder.h"

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;

SDecodedKey Key(EditorKey key) { return SDecodedKey{key, 0}; }

// The editor key of a control byte or DEL; None for the ones it ignores.
EditorKey ControlKey(uint8_t byte) {
    // CR, LF and ESC are handled in DataByte first; any other control byte not listed here gives
    // no key.
    switch (byte) {
    case 8:
        return EditorKey::Backspace;
    case 127:
    case 24:
        return EditorKey::DeleteAtCursor;
    case 1:
        return EditorKey::WordLeft;
    case 6:
        return EditorKey::WordRight;
    case 19:
        return EditorKey::CursorLeft;
    case 4:
        return EditorKey::CursorRight;
    case 26:
        return EditorKey::StartOfLine;
    case 5:
        return EditorKey::EndOfLine;
    case 11:
        return EditorKey::OlderHistory;
    case 12:
        return EditorKey::NewerHistory;
    case 20:
        return EditorKey::DeleteWord;
    case 16:
        return EditorKey::Redraw;
    case 18:
        return EditorKey::RunLastLine;
    case 15:
        return EditorKey::ToggleInsert;
    default:
        return EditorKey::None;
    }
}

}  // namespace

// Offers the server's echo and suppress-go-ahead; Negotiate then answers the client's DO and DONT
// for these two options.
std::string CTelnetDecoder::Greeting() {
    return std::string{static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kOptionEcho),
                       static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kOptionSuppressGoAhead)};
}

SDecodedKey CTelnetDecoder::Feed(uint8_t byte, std::string& replies) {
    // Each call takes one byte and returns a key only when a character, a control byte or a whole
    // escape sequence ends with it; telnet commands and their options give no key.
    switch (m_state) {
    // Once failed, every later byte gives no key.
    case State::Failed:
        return {};
    case State::Data:
        if (byte == kIac) {
            m_state = State::Command;
            return {};
        }
        return DataByte(byte);
    case State::Command:
        m_state = State::Data;
        if (byte == kIac)  // the data byte 255, which the editor ignores
            return {};
        // WILL, WONT, DO or DONT wait for their option byte; any other command byte is dropped
        // along with its IAC.
        if (byte >= kWill && byte <= kDont) {
            m_verb = byte;
            m_state = State::Option;
        } else if (byte == kSubnegotiationBegin) {
            m_subnegotiationBytes = 0;
            m_state = State::Subnegotiation;
        }
        return {};
    case State::Option:
        m_state = State::Data;
        Negotiate(m_verb, byte, replies);
        return {};
    case State::Subnegotiation:
        CountSubnegotiationByte();
        // Inside a subnegotiation only IAC matters: IAC SE ends it, while IAC followed by any
        // other byte, IAC IAC included, goes on with it.
        if (byte == kIac && m_state == State::Subnegotiation)
            m_state = State::SubnegotiationIac;
        return {};
    case State::SubnegotiationIac:
        CountSubnegotiationByte();
        if (m_state == State::Failed)
            return {};
        m_state = byte == kSubnegotiationEnd ? State::Data : State::Subnegotiation;
        return {};
    case State::Escape:
        m_escapeFirst = byte;
        m_state = State::EscapeSecond;
        return {};
    case State::EscapeSecond:
        m_state = State::Data;
        return EscapeSequence(m_escapeFirst, byte);
    }
    return {};
}

// Every byte of a subnegotiation counts, so one that runs past kMaxSubnegotiation fails the
// decoder, which the session takes as a lost connection.
void CTelnetDecoder::CountSubnegotiationByte() {
    if (++m_subnegotiationBytes > kMaxSubnegotiation)
        m_state = State::Failed;
}

SDecodedKey CTelnetDecoder::DataByte(uint8_t byte) {
    const bool afterCarriageReturn = m_lastWasCarriageReturn;
    // The flag follows every data byte, so only an LF right after CR is swallowed: CR LF gives one
    // Enter, and a lone LF also gives one.
    m_lastWasCarriageReturn = byte == kCarriageReturn;
    if (byte == kCarriageReturn)
        return Key(EditorKey::Enter);
    if (byte == kLineFeed)
        return afterCarriageReturn ? SDecodedKey{} : Key(EditorKey::Enter);
    if (byte == kEscape) {
        m_state = State::Escape;
        return {};
    }
    if (byte >= 128)
        return {};
    if (byte >= 32 && byte < 127)
        return SDecodedKey{EditorKey::Character, static_cast<char>(byte)};
    return Key(ControlKey(byte));
}

SDecodedKey CTelnetDecoder::EscapeSequence(uint8_t first, uint8_t second) const {
    // Only ESC [ followed by A, B, C or D gives a key; any other two bytes after ESC are dropped.
    if (first != '[')
        return {};
    switch (second) {
    case 'A':
        return Key(EditorKey::OlderHistory);
    case 'B':
        return Key(EditorKey::NewerHistory);
    case 'C':
        return Key(EditorKey::CursorRight);
    case 'D':
        return Key(EditorKey::CursorLeft);
    default:
        return {};
    }
}

void CTelnetDecoder::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
    auto reply = [&replies](uint8_t answer, uint8_t which) {
        replies.push_back(static_cast<char>(kIac));
        replies.push_back(static_cast<char>(answer));
        replies.push_back(static_cast<char>(which));
    };
    // Only echo and suppress-go-ahead are ours; m_echo and m_suppressGoAhead hold whether each is
    // on.
    bool* ours = option == kOptionEcho ? &m_echo : option == kOptionSuppressGoAhead ? &m_suppressGoAhead : nullptr;
    switch (verb) {
    case kDo:
        if (ours == nullptr) {
            // DO asks the server to turn an option on: refused for others, and for ours answered
            // only when it changes, so a repeated DO gets no reply.
            reply(kWont, option);
        } else if (!*ours) {
            *ours = true;
            reply(kWill, option);
        }
        return;
    case kDont:
        // DONT for an option of ours that is on turns it off and confirms with WONT; otherwise
        // nothing is sent.
        if (ours != nullptr && *ours) {
            *ours = false;
            reply(kWont, option);
        }
        return;
    case kWill:
        // Every option the client offers to turn on is refused.
        reply(kDont, option);
        return;
    default:  // WONT: the client keeps an option off that we never asked for
        return;
    }
}
