// The telnet command handling of maintenance sessions: data bytes, option
// requests with their answers, the kept state of options 0, 1 and 3, and the
// offer made at connect.
#include "TelnetServer/maintenance/TelnetOptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These are the telnet command bytes IAC, DONT, DO, WONT and WILL (255 to 251). They are cast to
// char so they can be placed in std::string literals.
constexpr char kIac = static_cast<char>(255);
constexpr char kDont = static_cast<char>(254);
constexpr char kDo = static_cast<char>(253);
constexpr char kWont = static_cast<char>(252);
constexpr char kWill = static_cast<char>(251);

struct Fed {
    std::string data;
    std::string replies;
};

// Bytes are fed one at a time. Feed appends any reply to fed.replies and returns an optional data
// byte, so command bytes are kept out of the data and only real data is gathered.
Fed FeedAll(CTelnetOptions& options, const std::string& bytes) {
    Fed fed;
    for (char c : bytes) {
        if (const auto data = options.Feed(static_cast<uint8_t>(c), fed.replies))
            fed.data += static_cast<char>(*data);
    }
    return fed;
}

TEST(TelnetOptionsTest, RequestsGetTheAnswersOfTheirOption) {
    struct Case {
        const char* name;
        std::string input;
        std::string replies;
        std::string data;
    };
    // Options 0, 1 and 3 are kept: turning one on is answered once, a repeated request gets no
    // reply, and an off request while off is silent. Any other option is refused, WILL/WONT with
    // DONT and DO/DONT with WONT. Byte 241 after IAC takes no option byte, so the 'z' after it is
    // data.
    const Case cases[] = {
        {"plain data", "ab\r\n", "", "ab\r\n"},
        {"doubled IAC is data", {'x', kIac, kIac, 'y'}, "", {'x', kIac, 'y'}},
        {"DO echo turns it on", {kIac, kDo, 1}, {kIac, kWill, 1}, ""},
        {"DO echo twice answers once", {kIac, kDo, 1, kIac, kDo, 1}, {kIac, kWill, 1}, ""},
        {"WILL binary is accepted", {kIac, kWill, 0}, {kIac, kDo, 0}, ""},
        {"WONT binary while off is silent", {kIac, kWont, 0}, "", ""},
        {"on and off again", {kIac, kWill, 0, kIac, kWont, 0}, {kIac, kDo, 0, kIac, kDont, 0}, ""},
        {"DONT echo while off is silent", {kIac, kDont, 1}, "", ""},
        {"DO suppress go-ahead turns it on", {kIac, kDo, 3}, {kIac, kWill, 3}, ""},
        {"other option WILL", {kIac, kWill, 24}, {kIac, kDont, 24}, ""},
        {"other option WONT", {kIac, kWont, 24}, {kIac, kDont, 24}, ""},
        {"other option DO", {kIac, kDo, 31}, {kIac, kWont, 31}, ""},
        {"other option DONT", {kIac, kDont, 5}, {kIac, kWont, 5}, ""},
        {"two-byte command keeps the next byte", {kIac, static_cast<char>(241), 'z'}, "", "z"},
        {"data around a request", {'a', kIac, kDo, 1, 'b'}, {kIac, kWill, 1}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh CTelnetOptions per case, because the replies depend on the state that earlier
        // requests left behind.
        CTelnetOptions options;
        const Fed fed = FeedAll(options, c.input);
        EXPECT_EQ(c.replies, fed.replies);
        EXPECT_EQ(c.data, fed.data);
    }
}

TEST(TelnetOptionsTest, KeepsTheStateOfOptionsZeroAndOne) {
    CTelnetOptions options;
    (void)FeedAll(options, {kIac, kDo, 1, kIac, kWill, 0, kIac, kWont, 0});
    EXPECT_TRUE(options.IsOn(1));
    EXPECT_FALSE(options.IsOn(0));
    EXPECT_FALSE(options.IsOn(3));
    EXPECT_FALSE(options.IsOn(24));
}

TEST(TelnetOptionsTest, TheOfferIsConfirmedByTheClientWithoutAnotherAnswer) {
    CTelnetOptions options;
    // Offer marks echo and suppress go-ahead as on as soon as it is sent. The client's DO answers
    // then match the kept state and get no reply, which prevents an endless exchange of
    // confirmations.
    EXPECT_EQ(options.Offer(), (std::string{kIac, kWill, 1, kIac, kWill, 3}));
    EXPECT_TRUE(options.IsOn(1));
    EXPECT_TRUE(options.IsOn(3));
    const Fed confirmed = FeedAll(options, {kIac, kDo, 1, kIac, kDo, 3, 'x'});
    EXPECT_EQ(confirmed.replies, "");
    EXPECT_EQ(confirmed.data, "x");
    // A client that will not have the session echo turns it off, and is told so.
    EXPECT_EQ(FeedAll(options, {kIac, kDont, 1}).replies, (std::string{kIac, kWont, 1}));
    EXPECT_FALSE(options.IsOn(1));
}

}  // namespace
