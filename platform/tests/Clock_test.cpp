// Tests of the tick, the injectable clock and timed waits that follow it.
#include "platform/Clock.h"

#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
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
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = WaitFor(lock, condition, 1000, [] { return false; });
        finished = true;
    });
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(999);
    EXPECT_FALSE(finished);
    clock.Advance(1);
    waiter.join();
    EXPECT_FALSE(result);
}

// A service reads the time, works out its next deadline and waits for it; time
// moved in between is not waited for again.
TEST(ClockTest, AWaitUntilADeadlineCountsTimeMovedBeforeItStarted) {
    FakeClock clock;
    ScopedClock installed(clock);
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock lock(mutex);
    const uint64_t deadline = MonotonicMs() + 100;
    clock.Advance(100);
    EXPECT_FALSE(WaitUntil(lock, condition, deadline, [] { return false; }));
    EXPECT_EQ(MonotonicMs(), deadline);
}

// Waits until the system clock is late in a millisecond, where a time left that is counted from
// the millisecond's start would end up to a millisecond early.
void AwaitLateInAMillisecond() {
    using std::chrono::microseconds;
    while (std::chrono::steady_clock::now().time_since_epoch() % std::chrono::milliseconds(1) < microseconds(900)) {
    }
}

// A thread waiting `timeoutMs` on a clock that is taken away once `used` of them have passed,
// late in a millisecond of the system clock.
class HandedOverWait {
public:
    HandedOverWait(testing_support::WatchedClock& clock, uint32_t timeoutMs, uint64_t used)
        : m_installed(std::in_place, clock), m_waiter([this, timeoutMs] { Wait(timeoutMs); }) {
        EXPECT_TRUE(clock.AwaitWaiter());
        clock.Advance(used);
        AwaitLateInAMillisecond();
        m_handedOverAt = std::chrono::steady_clock::now();
        m_installed.reset();
    }
    ~HandedOverWait() { End(); }

    // Makes the wait's condition come true.
    void Finish() {
        std::lock_guard guard(m_mutex);
        m_done = true;
        m_condition.notify_all();
    }
    // Joins the waiter; true when the wait ended by its condition, not by its time.
    bool End() {
        if (m_waiter.joinable())
            m_waiter.join();
        return m_result;
    }
    // The current clock's time when the wait ended.
    uint64_t EndedAt() const { return m_endedAt; }
    // The system clock's time just before the clock was taken away.
    std::chrono::steady_clock::time_point HandedOverAt() const { return m_handedOverAt; }

private:
    void Wait(uint32_t timeoutMs) {
        std::unique_lock lock(m_mutex);
        m_result = WaitFor(lock, m_condition, timeoutMs, [this] { return m_done; });
        m_endedAt = MonotonicMs();
    }

    std::optional<ScopedClock> m_installed;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;  // guarded by m_mutex
    bool m_result = false;
    uint64_t m_endedAt = 0;
    std::chrono::steady_clock::time_point m_handedOverAt;
    std::thread m_waiter;
};

TEST(ClockTest, AWaitFollowsThePreviousTestClockForTheTimeItHadLeft) {
    testing_support::WatchedClock outer;
    ScopedClock installed(outer);
    testing_support::WatchedClock inner;
    HandedOverWait wait(inner, 1000, 400);
    EXPECT_EQ(inner.WaitsEnded(), 1u);
    ASSERT_TRUE(outer.AwaitWaiter());
    outer.Advance(599);
    EXPECT_EQ(outer.WaitsEnded(), 0u);
    outer.Advance(1);
    EXPECT_FALSE(wait.End());
    EXPECT_EQ(wait.EndedAt(), 600u);
}

TEST(ClockTest, AWaitFollowsTheSystemClockForTheTimeItHadLeftOnceTheTestClockIsTakenAway) {
    testing_support::WatchedClock clock;
    HandedOverWait wait(clock, 1000, 900);
    EXPECT_FALSE(wait.End());
    EXPECT_GE(std::chrono::steady_clock::now() - wait.HandedOverAt(), std::chrono::milliseconds(100));
}

TEST(ClockTest, AWaitHandedToTheSystemClockStillEndsWhenItsConditionComesTrue) {
    testing_support::WatchedClock clock;
    HandedOverWait wait(clock, 60000, 0);
    const auto handedOver = std::chrono::steady_clock::now();
    wait.Finish();
    EXPECT_TRUE(wait.End());
    EXPECT_LT(std::chrono::steady_clock::now() - handedOver, std::chrono::seconds(10));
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
