// Tests of CTickTimer on a manual clock: plain readings, restarts and the
// wrap of the 32-bit tick.
#include "foundation/TickTimer.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(TickTimerTest, MeasuresTheTimeSinceStart) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CTickTimer timer;
    EXPECT_EQ(timer.Elapsed(), 0u);
    clock.Advance(1500);
    EXPECT_EQ(timer.Elapsed(), 1500u);
    clock.Advance(25);
    EXPECT_EQ(timer.Elapsed(), 1525u);
    EXPECT_EQ(timer.Start(), platform::GetTickCount());
    clock.Advance(10);
    EXPECT_EQ(timer.Elapsed(), 10u);
}

TEST(TickTimerTest, StaysTrueAcrossTheTickWrap) {
    struct Case {
        uint64_t startMs;  // monotonic time at Start
        uint64_t stepMs;
    };
    const Case cases[] = {
        {0xFFFFFFFFull - 100, 250},           // wraps 150 ms after the start
        {0xFFFFFFFFull, 1},                   // wraps on the very next millisecond
        {0x1FFFFFFF0ull, 0x20},               // the second wrap
        {0x100000000ull - 1, 0xFFFFFFFEull},  // just short of one full turn
    };
    for (const Case& c : cases) {
        platform::FakeClock clock(platform::FakeClock::kDefaultWallTime, c.startMs);
        platform::ScopedClock installed(clock);
        CTickTimer timer;
        clock.Advance(c.stepMs);
        EXPECT_EQ(timer.Elapsed(), static_cast<uint32_t>(c.stepMs)) << c.startMs;
    }
}

}  // namespace
