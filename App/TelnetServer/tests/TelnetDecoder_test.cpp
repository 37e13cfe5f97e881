// The console's byte decoder: keys, telnet commands and the replies to the
// client's option requests.
#include "TelnetServer/TelnetDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys as letters: a typed character stands for itself, other keys by name.
std::string Describe(const SDecodedKey& key) {
    // An empty string for None lets a byte that yields no key (an LF after CR, a byte inside a
    // telnet command) add nothing to the joined key text.
    switch (key.key) {
    case EditorKey::None:
        return "";
    case EditorKey::Character:
        return std::string(1, key.character);
    case EditorKey::Enter:
        return "<enter>";
    case EditorKey::Backspace:
        return "<bs>";
    case EditorKey::DeleteAtCursor:
        return "<del>";
    case EditorKey::WordLeft:
        return "<wleft>";
    case EditorKey::WordRight:
        return "<wright>";
    case EditorKey::CursorLeft:
        return "<left>";
    case EditorKey::CursorRight:
        return "<right>";
    case EditorKey::StartOfLine:
        return "<home>";
    case EditorKey::EndOfLine:
        return "<end>";
    case EditorKey::OlderHistory:
        return "<older>";
    case EditorKey::NewerHistory:
        return "<newer>";
    case EditorKey::DeleteWord:
        return "<delword>";
    case EditorKey::Redraw:
        return "<redraw>";
    case EditorKey::RunLastLine:
        return "<again>";
    case EditorKey::ToggleInsert:
        return "<ins>";
    }
    // Reached only for a value outside the listed enumerators, so a new key that is not described
    // shows up as "?" in a failed expectation.
    return "?";
}

// One decode run's result: `keys` is the Describe text of each key joined, and `replies` is the
// bytes the decoder asked to send back, which Feed appends to.
struct Decoded {
    std::string keys;
    std::string replies;
};

// Feeds one byte at a time through one decoder, so every case also checks the state the decoder
// carries between bytes (CR then LF, IAC then command then option).
Decoded Decode(CTelnetDecoder& decoder, const std::string& bytes) {
    Decoded out;
    for (char byte : bytes)
        out.keys += Describe(decoder.Feed(static_cast<uint8_t>(byte), out.replies));
    return out;
}

// Telnet command bytes: IAC 255, WILL 251, WONT 252, DO 253, DONT 254; kept as strings so cases
// can be built by concatenation.
const std::string kIac = "\xff";
const std::string kWill = "\xfb";
const std::string kWont = "\xfc";
const std::string kDo = "\xfd";
const std::string kDont = "\xfe";

struct Case {
    const char* name;
    std::string input;
    std::string keys;
    std::string replies;
};

TEST(TelnetDecoder, TurnsBytesIntoKeysAndAnswersOptionRequests) {
    // Each case gives its input bytes, the keys they should yield and the exact reply bytes. In
    // "control keys", the bytes map one to one onto the listed keys in order, and both 0x7f and
    // 0x18 give <del>.
    const std::vector<Case> cases = {
        {"printable text", "ab 1", "ab 1", ""},
        {"CR is Enter, the LF after it nothing", "a\r\nb\r\n", "a<enter>b<enter>", ""},
        {"CR NUL is one Enter", std::string("a\r\0b", 4), "a<enter>b", ""},
        {"a lone LF is Enter", "a\nb\n", "a<enter>b<enter>", ""},
        {"control keys", "\x08\x7f\x18\x01\x06\x13\x04\x1a\x05\x0b\x0c\x14\x10\x12\x0f",
         "<bs><del><del><wleft><wright><left><right><home><end><older><newer><delword><redraw><again><ins>", ""},
        {"other control bytes and NUL", std::string("\x00\x02\x07\x1f", 4), "", ""},
        {"cursor and history escapes", "\x1b[A\x1b[B\x1b[C\x1b[D", "<older><newer><right><left>", ""},
        {"other escapes take two more bytes", "\x1bOPx\x1b[Zy", "xy", ""},
        {"high bytes are ignored",
         "\x80\xfe"
         "a",
         "a", ""},
        {"IAC IAC is the ignored data byte 255", kIac + kIac + "a", "a", ""},
        {"two-byte commands leave the next byte alone",
         kIac +
             "\xf1"
             "a" +
             kIac +
             "\xf9"
             "b",
         "ab", ""},
        {"WILL is refused with DONT",
         kIac + kWill +
             "\x18"
             "a",
         "a", kIac + kDont + "\x18"},
        {"DO of an unknown option is refused with WONT",
         kIac + kDo +
             "\x1f"
             "a",
         "a", kIac + kWont + "\x1f"},
        {"DO ECHO and DO SGA confirm the offer silently",
         kIac + kDo + "\x01" + kIac + kDo +
             "\x03"
             "a",
         "a", ""},
        {"WONT and DONT of options that are off are silent",
         kIac + kWont + "\x01" + kIac + kDont +
             "\x18"
             "a",
         "a", ""},
        {"a subnegotiation is skipped whole",
         kIac +
             "\xfa\x18\x00"
             "xterm" +
             kIac + kIac + "q" + kIac +
             "\xf0"
             "a",
         "a", ""},
    };
    // A fresh decoder per case keeps one case's half-finished command or echo state from leaking
    // into the next. No case may leave the decoder failed.
    for (const Case& c : cases) {
        CTelnetDecoder decoder;
        const Decoded out = Decode(decoder, c.input);
        EXPECT_EQ(out.keys, c.keys) << c.name;
        EXPECT_EQ(out.replies, c.replies) << c.name;
        EXPECT_FALSE(decoder.Failed()) << c.name;
    }
}

// The decoder starts echoing. Only a request that changes the echo state is answered: the first
// DONT ECHO gets WONT, the repeated one gets nothing, and DO ECHO turns it back on with WILL.
TEST(TelnetDecoder, DontEchoStopsTheServerEchoAndDoEchoTurnsItBackOn) {
    CTelnetDecoder decoder;
    EXPECT_TRUE(decoder.ServerEchoes());
    EXPECT_EQ(Decode(decoder, kIac + kDont + "\x01").replies, kIac + kWont + "\x01");
    EXPECT_FALSE(decoder.ServerEchoes());
    EXPECT_EQ(Decode(decoder, kIac + kDont + "\x01").replies, "");  // no change, no reply
    EXPECT_EQ(Decode(decoder, kIac + kDo + "\x01").replies, kIac + kWill + "\x01");
    EXPECT_TRUE(decoder.ServerEchoes());
}

// The first subnegotiation body of 510 bytes stays within the limit and is skipped, so the "a"
// after it is still a key. With 513 body bytes the decoder fails and yields no key at all, even
// for the trailing "a".
TEST(TelnetDecoder, ASubnegotiationOfMoreThan512BytesEndsTheSession) {
    CTelnetDecoder decoder;
    const Decoded atLimit = Decode(decoder, kIac + "\xfa" + std::string(510, 'x') + kIac +
                                                "\xf0"
                                                "a");
    EXPECT_EQ(atLimit.keys, "a");
    EXPECT_FALSE(decoder.Failed());

    CTelnetDecoder overrun;
    const Decoded beyond = Decode(overrun, kIac + "\xfa" + std::string(513, 'x') + kIac +
                                               "\xf0"
                                               "a");
    EXPECT_TRUE(overrun.Failed());
    EXPECT_EQ(beyond.keys, "");
}

// The greeting is WILL for option 1 (ECHO) and option 3 (suppress go-ahead). That is why DO for
// these options is confirmed silently in the case table.
TEST(TelnetDecoder, GreetingOffersEchoAndSuppressGoAhead) {
    EXPECT_EQ(CTelnetDecoder::Greeting(), kIac + kWill + "\x01" + kIac + kWill + "\x03");
}

}  // namespace
