// CTelnetDecoder: turns the bytes a console client sends into line-editor
// keys, answers the client's option requests, and tells when the client's
// input is beyond what a session accepts.
//
// On connect the server offers to echo and to suppress go-ahead (IAC WILL
// ECHO, IAC WILL SGA) and never waits for answers. Input follows the telnet
// protocol: IAC IAC is the data byte 255; WILL, WONT, DO and DONT take three
// bytes; a subnegotiation (IAC SB ... IAC SE) is skipped whole, and one of
// more than 512 bytes ends the session; every other command takes two bytes.
// Replies go out only when an option changes: DONT ECHO is answered WONT ECHO
// and the server stops echoing (DO ECHO turns it on again, likewise SGA); any
// other DO gets WONT, any WILL gets DONT. Enter is CR, or an LF that does not
// follow a CR.
//
// Threading: one decoder per session, used on the session's thread.
#pragma once

#include <cstdint>
#include <string>

// What a key does in the line editor.
enum class EditorKey : uint8_t {
    None,       // nothing for the editor
    Character,  // a character below 128, in SDecodedKey::character
    Enter,
    Backspace,  // deletes the character before the cursor
    DeleteAtCursor,
    WordLeft,
    WordRight,
    CursorLeft,
    CursorRight,
    StartOfLine,
    EndOfLine,
    OlderHistory,
    NewerHistory,
    DeleteWord,
    Redraw,
    RunLastLine,
    ToggleInsert,
};

struct SDecodedKey {
    EditorKey key = EditorKey::None;
    char character = 0;
};

class CTelnetDecoder {
public:
    static constexpr uint8_t kIac = 255;
    static constexpr uint8_t kDont = 254;
    static constexpr uint8_t kDo = 253;
    static constexpr uint8_t kWont = 252;
    static constexpr uint8_t kWill = 251;
    static constexpr uint8_t kSubnegotiationBegin = 250;
    static constexpr uint8_t kSubnegotiationEnd = 240;
    static constexpr uint8_t kOptionEcho = 1;
    static constexpr uint8_t kOptionSuppressGoAhead = 3;
    // The longest subnegotiation a session sits through.
    static constexpr uint32_t kMaxSubnegotiation = 512;

    // The server's offer, sent before the banner: IAC WILL ECHO, IAC WILL SGA.
    [[nodiscard]] static std::string Greeting();

    // Takes one received byte. Replies to send to the client are appended to
    // `replies`. Once Failed answers true, further bytes are ignored.
    [[nodiscard]] SDecodedKey Feed(uint8_t byte, std::string& replies);

    // True once the client overran a subnegotiation; the session then ends.
    [[nodiscard]] bool Failed() const { return m_state == State::Failed; }
    // Whether the server echoes what the client types (the client may turn
    // it off with DONT ECHO).
    [[nodiscard]] bool ServerEchoes() const { return m_echo; }

private:
    enum class State : uint8_t {
        Data,
        Command,            // after IAC
        Option,             // after IAC WILL/WONT/DO/DONT
        Subnegotiation,     // inside IAC SB ...
        SubnegotiationIac,  // IAC inside a subnegotiation
        Escape,             // after ESC
        EscapeSecond,       // after ESC and one more byte
        Failed,
    };

    [[nodiscard]] SDecodedKey DataByte(uint8_t byte);
    [[nodiscard]] SDecodedKey EscapeSequence(uint8_t first, uint8_t second) const;
    void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
    void CountSubnegotiationByte();

    State m_state = State::Data;
    uint8_t m_verb = 0;
    uint8_t m_escapeFirst = 0;
    uint32_t m_subnegotiationBytes = 0;
    bool m_lastWasCarriageReturn = false;
    bool m_echo = true;
    bool m_suppressGoAhead = true;
};
