// Tests of manual-reset and auto-reset events, timed waits and WaitAny.
#include "platform/Event.h"

#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(EventTest, ManualResetStaysSetUntilReset) {
    Event event(EventReset::kManual, false);
    // Wait(0) only polls: it returns at once, with kWaitObject0 if the event is set and
    // kWaitTimeout if not.
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    event.Set();
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    // A manual event stays set after a successful wait, so a second poll succeeds too.
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    event.Reset();
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    // An event created set is signalled from the start.
    EXPECT_EQ(Event(EventReset::kManual, true).Wait(0), kWaitObject0);
}

TEST(EventTest, AutoResetClearsOnSuccessfulWait) {
    Event event(EventReset::kAuto, true);
    // Created set, the auto event is cleared by this first successful wait.
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    event.Set();
    event.Set();  // a second Set on a set event adds nothing
    EXPECT_EQ(event.Wait(0), kWaitObject0);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST(EventTest, ManualSetReleasesEveryWaiter) {
    Event event(EventReset::kManual, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait() == kWaitObject0)
                ++released;
        });
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 3);
}

// Three threads wait with a time-out; one Set releases exactly one of them and
// the others time out when the clock passes their deadline.
TEST(EventTest, AutoSetReleasesExactlyOneWaiter) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    Event event(EventReset::kAuto, false);
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(1000) == kWaitObject0)
                ++released;
            else
                ++timedOut;
        });
    // Waits until all three threads are blocked on the clock, so Set finds them waiting.
    ASSERT_TRUE(clock.AwaitWaiter(3));
    event.Set();
    // Lets the released thread return before the clock reaches the deadline, so the advance cannot
    // race with it taking the signal.
    ASSERT_TRUE(clock.AwaitWaitsEnded(1));
    clock.Advance(1000);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(timedOut, 2);
    // The single Set was taken and not left pending.
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST(EventTest, SetFromAnotherThreadWakesInfiniteWait) {
    Event event(EventReset::kAuto, false);
    // Set may run before Wait starts. An auto event stays set until taken, so either order returns
    // kWaitObject0.
    std::thread setter([&] { event.Set(); });
    EXPECT_EQ(event.Wait(kInfinite), kWaitObject0);
    setter.join();
}

TEST(EventTest, TimedWaitTimesOutOnClock) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    Event event(EventReset::kManual, false);
    // kWaitFailed is only the starting value, standing for "not returned yet".
    std::atomic<uint32_t> result{kWaitFailed};
    std::thread waiter([&] { result = event.Wait(250); });
    ASSERT_TRUE(clock.AwaitWaiter());
    // One millisecond short of the time-out the waiter still blocks; the last millisecond ends it
    // with kWaitTimeout.
    clock.Advance(249);
    EXPECT_EQ(result, kWaitFailed);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, kWaitTimeout);
}

TEST(WaitAnyTest, ReturnsLowestSetIndexAndTakesOnlyThatEvent) {
    Event first(EventReset::kAuto, false);
    Event second(EventReset::kAuto, false);
    Event third(EventReset::kManual, false);
    std::array<Event*, 3> events{&first, &second, &third};

    EXPECT_EQ(WaitAny(events, 0), kWaitTimeout);
    third.Set();
    second.Set();
    // Both second and third are set. The lowest index, 1, wins, and only second is cleared.
    EXPECT_EQ(WaitAny(events, 0), 1u);
    EXPECT_EQ(WaitAny(events, 0), 2u);  // second was taken, third is manual
    EXPECT_EQ(WaitAny(events, 0), 2u);
    first.Set();
    // first is now the lowest set event; being auto, it is cleared by this wait.
    EXPECT_EQ(WaitAny(events, 0), 0u);
    EXPECT_EQ(first.Wait(0), kWaitTimeout);
}

TEST(WaitAnyTest, WakesOnTheEventSetByAnotherThread) {
    Event stop(EventReset::kManual, false);
    Event work(EventReset::kAuto, false);
    std::array<Event*, 2> events{&stop, &work};
    std::thread setter([&] { work.Set(); });
    // Returns index 1 for work; afterwards work has been consumed and stop was never set.
    EXPECT_EQ(WaitAny(events, kInfinite), 1u);
    setter.join();
    EXPECT_EQ(work.Wait(0), kWaitTimeout);
    EXPECT_EQ(stop.Wait(0), kWaitTimeout);
}

TEST(WaitAnyTest, RefusesEmptyOrNullLists) {
    Event event(EventReset::kManual, true);
    std::array<Event*, 2> withNull{&event, nullptr};
    // An empty list or one holding a null pointer fails, even though the one listed event is set.
    EXPECT_EQ(WaitAny(std::span<Event* const>(), 0), kWaitFailed);
    EXPECT_EQ(WaitAny(withNull, 0), kWaitFailed);
}

// Many producers and consumers on one auto-reset event: every Set is taken
// exactly once, none is lost and none is taken twice.
TEST(EventTest, AutoResetSignalsAreNeitherLostNorDoubled) {
    constexpr int kSets = 2000;
    Event event(EventReset::kAuto, false);
    Event done(EventReset::kManual, false);
    std::atomic<int> taken{0};
    std::atomic<int> pending{0};
    std::vector<std::thread> consumers;
    // done comes first, so once it is set WaitAny returns 0 and each consumer leaves its loop.
    // done is manual, so it stays set for all four.
    std::array<Event*, 2> events{&done, &event};
    for (int i = 0; i < 4; ++i)
        consumers.emplace_back([&] {
            while (WaitAny(events, kInfinite) == 1) {
                ++taken;
                --pending;
            }
        });
    for (int i = 0; i < kSets; ++i) {
        // Only Set when the previous signal was taken, so no Set is merged.
        while (pending.load() != 0)
            std::this_thread::yield();
        ++pending;
        event.Set();
    }
    // Waits for the last signal to be taken before stopping the consumers. Otherwise it could be
    // left untaken, and taken would fall short of kSets.
    while (pending.load() != 0)
        std::this_thread::yield();
    done.Set();
    for (auto& consumer : consumers)
        consumer.join();
    EXPECT_EQ(taken, kSets);
}

TEST(SleepTest, SleepFollowsTheClock) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(100);
        woke = true;
    });
    ASSERT_TRUE(clock.AwaitWaiter());
    // 99 ms leaves the sleeper blocked; the 100th millisecond wakes it.
    clock.Advance(99);
    EXPECT_FALSE(woke);
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace platform
