// Login cookies: bound to address and time, refused when forged, expired or from the future.
#include "webconfig/LoginCookie.h"

#include <gtest/gtest.h>

#include <string>

namespace webconfig {
namespace {

// Tests LoginCookie: a signer makes a cookie value for a client address and a login time, TimeOf
// reads the time back, and Check sorts each cookie into valid or one of its refusals. The first
// test pins the layout of a made value. The second walks a table of cookie text, client address,
// current time and lifetime against the expected CookieCheck. The third shows that a cookie made
// by one default-built signer is refused by another.
constexpr std::uint32_t kAddress = 0x7f000001;
constexpr std::uint32_t kLoginTime = 1767225600;
constexpr std::uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(LoginCookie, KeepsTheTimeInItsOddCharactersAndTheHashInItsEvenOnes) {
    const LoginCookie signer(kKey);
    const std::string value = signer.Make(kAddress, kLoginTime);
    // ASSERT rather than EXPECT, so the index loops below never run over a value of the wrong
    // length.
    ASSERT_EQ(kCookieLength, value.size());
    EXPECT_EQ(kLoginTime, LoginCookie::TimeOf(value));
    // Even positions hold the hash, and each of its characters must come from this fixed set.
    for (size_t i = 0; i < value.size(); i += 2)
        EXPECT_NE(std::string::npos, std::string("kq7wzub4dmhf0ajy").find(value[i])) << value;
    // 0x6955b900: the nibbles least significant first.
    std::string timeCharacters;
    for (size_t i = 1; i < value.size(); i += 2)
        timeCharacters += value[i];
    EXPECT_EQ("aajlffjg", timeCharacters);
}

TEST(LoginCookie, ChecksAddressTimeAndSignature) {
    const LoginCookie signer(kKey);
    // Another cookie comes first, so Check must find its own prefix inside a header that holds
    // several cookies.
    const std::string cookie = std::string("other=1; ") + kCookiePrefix + signer.Make(kAddress, kLoginTime);
    std::string forged = cookie;
    // Swaps a hash character for another from the same set, so the value stays well-formed and
    // only the signature check can refuse it.
    forged[forged.size() - 16] = forged[forged.size() - 16] == 'k' ? 'q' : 'k';
    std::string otherTime = cookie;
    // The last character is a time character, so raising it by one gives a readable later time
    // whose hash no longer matches.
    otherTime.back() = static_cast<char>(otherTime.back() + 1);  // a later login time, same hash

    struct Case {
        const char* what;
        std::string cookie;
        std::uint32_t address;
        std::time_t now;
        std::uint32_t lifetime;
        CookieCheck expected;
    };
    // The window includes both ends: valid until lifetime seconds after the login time (+28800
    // passes, +28801 expires) and from 60 s before it (-60 passes, -61 is from the future).
    const Case cases[] = {
        {"fresh", cookie, kAddress, kLoginTime, 28800, CookieCheck::kValid},
        {"at the end of its life", cookie, kAddress, kLoginTime + 28800, 28800, CookieCheck::kValid},
        {"one second too old", cookie, kAddress, kLoginTime + 28801, 28800, CookieCheck::kExpired},
        {"a lifetime of 0 never ends", cookie, kAddress, kLoginTime + 100000000, 0, CookieCheck::kValid},
        {"from a minute ahead", cookie, kAddress, kLoginTime - 60, 28800, CookieCheck::kValid},
        {"from further ahead", cookie, kAddress, kLoginTime - 61, 28800, CookieCheck::kFuture},
        {"from another address", cookie, kAddress + 1, kLoginTime, 28800, CookieCheck::kForged},
        {"hash changed", forged, kAddress, kLoginTime, 28800, CookieCheck::kForged},
        {"time changed", otherTime, kAddress, kLoginTime, 28800, CookieCheck::kForged},
        {"no cookie", "", kAddress, kLoginTime, 28800, CookieCheck::kMissing},
        {"another cookie only", "SESSION=abc", kAddress, kLoginTime, 28800, CookieCheck::kMissing},
        {"too short", cookie.substr(0, cookie.size() - 1), kAddress, kLoginTime, 28800, CookieCheck::kForged},
        {"time character out of range", "VALUE=kzkzkzkzkzkzkzkz", kAddress, kLoginTime, 28800, CookieCheck::kForged},
    };
    // SCOPED_TRACE puts the case's description on any failure inside the loop.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(test.expected, signer.Check(test.cookie, test.address, test.now, test.lifetime));
    }
}

TEST(LoginCookie, AnotherKeyRefusesTheCookie) {
    const LoginCookie first;
    const LoginCookie second;
    const std::string cookie = kCookiePrefix + first.Make(kAddress, kLoginTime);
    // A lifetime of 0 means no expiry, as the table's own case also shows.
    EXPECT_EQ(CookieCheck::kValid, first.Check(cookie, kAddress, kLoginTime, 0));
    EXPECT_EQ(CookieCheck::kForged, second.Check(cookie, kAddress, kLoginTime, 0));
}

}  // namespace
}  // namespace webconfig
