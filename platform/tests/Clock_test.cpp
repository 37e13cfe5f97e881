// Tests of the tick, the injectable clock and timed waits that follow it.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

TEST(ClockTest, FakeClockDrivesTickAndWallTime) {
    FakeClock clock(1000, 5);
    ScopedClock installed(clock);
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(WallTime(), 1000);
    clock.Advance(2500);
    EXPECT_EQ(GetTickCount(), 2505u);
    EXPECT_EQ(MonotonicMs(), 2505u);
    EXPECT_EQ(WallTime(), 1002);  // 1000.000 s + 2.5 s
    clock.SetWallTime(50);
    EXPECT_EQ(WallTime(), 50);
    EXPECT_EQ(GetTickCount(), 2505u);
}

TEST(ClockTest, TickWrapsAndDifferencesStayRight) {
    FakeClock clock(0, 0xFFFFFF00u);
    ScopedClock installed(clock);
    const uint32_t before = GetTickCount();
    clock.Advance(0x200);
    const uint32_t after = GetTickCount();
    EXPECT_LT(after, before);
    EXPECT_EQ(TickDiff(after, before), 0x200u);
}

TEST(ClockTest, ScopedClocksNestAndRestore) {
    FakeClock outer(100);
    FakeClock inner(200);
    {
        ScopedClock first(outer);
        {
            ScopedClock second(inner);
            EXPECT_EQ(WallTime(), 200);
        }
        EXPECT_EQ(WallTime(), 100);
    }
    EXPECT_FALSE(CurrentClock().IsManual());
}

TEST(ClockTest, SystemTickMovesForward) {
    const uint64_t first = MonotonicMs();
    EXPECT_GE(MonotonicMs(), first);
    EXPECT_GT(WallTime(), FakeClock::kDefaultWallTime - 86400 * 365 * 10);
}

TEST(ClockTest, LocalTimeFollowsTimeZone) {
    ScopedTimeZone zone("Europe/Berlin");
    std::tm local{};
    // 2026-03-29 01:30 UTC is 03:30 summer time in Berlin.
    ASSERT_TRUE(LocalTime(1774747800, &local));
    EXPECT_EQ(local.tm_hour, 3);
    EXPECT_EQ(local.tm_min, 30);
    EXPECT_EQ(local.tm_isdst, 1);
    std::tm midnight{};
    midnight.tm_year = 126;
    midnight.tm_mon = 2;
    midnight.tm_mday = 30;  // carried over from day 29 + 1
    midnight.tm_isdst = -1;
    EXPECT_EQ(MakeLocalTime(&midnight), 1774821600);  // 2026-03-29 22:00 UTC
}

// A timed wait on a manual clock ends when the clock has moved by the time-out,
// however long that takes in real time.
TEST(ClockTest, TimedWaitFollowsManualClock) {
    FakeClock clock;
    ScopedClock installed(clock);
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> finished{false};
    uint64_t waited = 0;
    bool result = true;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        const uint64_t start = MonotonicMs();
        result = WaitFor(lock, condition, 1000, [] { return false; });
        waited = MonotonicMs() - start;
        finished = true;
    });
    while (!finished) {
        clock.Advance(50);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_GE(waited, 1000u);
}

TEST(ClockTest, TimedWaitEndsEarlyWhenDone) {
    FakeClock clock;
    ScopedClock installed(clock);
    std::mutex mutex;
    std::condition_variable condition;
    bool ready = false;
    bool result = false;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = WaitFor(lock, condition, 1000, [&] { return ready; });
    });
    {
        std::lock_guard guard(mutex);
        ready = true;
    }
    condition.notify_all();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(MonotonicMs(), 0u);
}

}  // namespace
}  // namespace platform
