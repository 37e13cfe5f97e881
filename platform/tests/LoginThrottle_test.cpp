// Refused logins per address: the delay starts after the tenth refusal within a minute.
#include "platform/LoginThrottle.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LoginThrottle, DelaysAnAddressWithMoreThanTenRefusalsInAMinute) {
    LoginThrottle throttle;
    constexpr std::uint32_t kGuesser = 0x0a000001;
    constexpr std::uint32_t kOther = 0x0a000002;
    // Ten refusals, at 1000 through 10000 ms, all fall within one minute: that is exactly the
    // allowance, so there is no delay yet.
    for (std::uint64_t i = 0; i < 10; ++i)
        throttle.NoteRefusal(kGuesser, 1000 + i * 1000);
    EXPECT_EQ(0u, throttle.DelayFor(kGuesser, 11000)) << "ten are allowed";
    // The eleventh refusal inside the minute is the first beyond the allowance and starts the
    // delay.
    throttle.NoteRefusal(kGuesser, 11000);
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(kGuesser, 11000));
    EXPECT_EQ(0u, throttle.DelayFor(kOther, 11000)) << "other addresses are not slowed";
    // At 60999 the refusal at 1000 is 59999 ms old and still counts; at 61000 it leaves the minute
    // and only ten remain.
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(kGuesser, 60999));
    EXPECT_EQ(0u, throttle.DelayFor(kGuesser, 61000)) << "the first refusal is a minute old";
}

TEST(LoginThrottle, KeepsCountingWhileTheGuessesGoOn) {
    LoginThrottle throttle;
    // Two hundred refusals come half a second apart, the last at 99500 ms.
    for (std::uint64_t i = 0; i < 200; ++i)
        throttle.NoteRefusal(7, i * 500);
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(7, 99500));
    // Eleven refusals lie within the minute until the eleventh last, at 94500, is a minute old.
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(7, 94500 + 60000 - 1));
    EXPECT_EQ(0u, throttle.DelayFor(7, 94500 + 60000));
}

TEST(LoginThrottle, GivesASlowedAddressOneAnswerASecondHoweverManyAskAtOnce) {
    LoginThrottle throttle;
    for (int i = 0; i <= LoginThrottle::kRefusalsAllowed; ++i)
        throttle.NoteRefusal(7, 1000);
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(7, 2000));
    // Each DelayFor call books the next answer slot, so a second caller at the same moment waits
    // one interval longer.
    EXPECT_EQ(2 * LoginThrottle::kDelayMs, throttle.DelayFor(7, 2000)) << "a second connection waits its turn";
    EXPECT_EQ(2 * LoginThrottle::kDelayMs + 500, throttle.DelayFor(7, 2500));
    // By 9000 every booked slot has passed, but the eleven refusals at 1000 are still within the
    // minute, so the delay starts over at one interval.
    EXPECT_EQ(LoginThrottle::kDelayMs, throttle.DelayFor(7, 9000)) << "long after the last answer, one second";
    EXPECT_EQ(0u, throttle.DelayFor(8, 2000));
}

}  // namespace
}  // namespace platform
