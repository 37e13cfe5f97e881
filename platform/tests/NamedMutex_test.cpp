// Tests of the process-wide named mutex table, recursion and abandonment.
#include "platform/NamedMutex.h"

#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

TEST(NamedMutexTest, SameNameGivesSameMutex) {
    // existed starts true, so the expectation below shows that Create cleared it for a name not
    // seen before.
    bool existed = true;
    NamedMutex first = NamedMutex::Create("shared", &existed);
    EXPECT_FALSE(existed);
    NamedMutex second = NamedMutex::Create("shared", &existed);
    EXPECT_TRUE(existed);
    EXPECT_TRUE(first.SameMutexAs(second));
    EXPECT_TRUE(NamedMutex::Open("shared").SameMutexAs(first));
    EXPECT_FALSE(NamedMutex::Create("other").SameMutexAs(first));
    // An empty name gives a separate mutex on each Create, so two such mutexes are never the same.
    EXPECT_FALSE(NamedMutex::Create("").SameMutexAs(NamedMutex::Create("")));
}

TEST(NamedMutexTest, OpenFailsForUnknownOrForgottenName) {
    EXPECT_FALSE(NamedMutex::Open("nobody made this").IsValid());
    EXPECT_FALSE(NamedMutex::Open("").IsValid());
    { NamedMutex temporary = NamedMutex::Create("short lived"); }
    EXPECT_FALSE(NamedMutex::Open("short lived").IsValid());
    NamedMutex invalid;
    // A default-constructed mutex refuses everything: Wait reports kWaitFailed even with a zero
    // timeout, and Release fails.
    EXPECT_EQ(invalid.Wait(0), kWaitFailed);
    EXPECT_FALSE(invalid.Release());
}

TEST(NamedMutexTest, OwnerMayTakeAgainOthersWait) {
    NamedMutex mutex = NamedMutex::Create("recursive");
    ASSERT_EQ(mutex.Wait(0), kWaitObject0);
    // Wait(0) polls without blocking; the owner taking it twice holds it recursively, so two
    // releases are needed.
    ASSERT_EQ(mutex.Wait(0), kWaitObject0);

    uint32_t other = 0;
    // Another thread, opening it by name, finds it held and times out at once.
    std::thread([&] { other = NamedMutex::Open("recursive").Wait(0); }).join();
    EXPECT_EQ(other, kWaitTimeout);

    EXPECT_TRUE(mutex.Release());
    std::thread([&] { other = mutex.Wait(0); }).join();
    EXPECT_EQ(other, kWaitTimeout);  // still held once

    EXPECT_TRUE(mutex.Release());
    // After two releases nobody owns it, so a third release fails.
    EXPECT_FALSE(mutex.Release());
    bool released = false;
    std::thread([&] {
        other = mutex.Wait(0);
        released = mutex.Release();
    }).join();
    EXPECT_EQ(other, kWaitObject0);
    EXPECT_TRUE(released);
}

TEST(NamedMutexTest, ReleaseByNonOwnerFails) {
    NamedMutex mutex = NamedMutex::Create("not yours");
    ASSERT_EQ(mutex.Wait(0), kWaitObject0);
    bool released = true;
    // Only the owning thread may release; a release from another thread fails and leaves ownership
    // as it was, so the owner's own release afterwards succeeds.
    std::thread([&] { released = mutex.Release(); }).join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutexTest, OwnerThreadEndingHoldingItAbandonsIt) {
    NamedMutex mutex = NamedMutex::Create("abandoned");
    // The thread ends while it owns the mutex, which leaves the mutex abandoned.
    std::thread([&] { ASSERT_EQ(mutex.Wait(0), kWaitObject0); }).join();
    // The next waiter gains ownership and is told through kWaitAbandoned; its later recursive Wait
    // reports kWaitObject0, so it must release twice.
    EXPECT_EQ(mutex.Wait(0), kWaitAbandoned);
    EXPECT_EQ(mutex.Wait(0), kWaitObject0);  // recursive; the report came once
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(mutex.Wait(0), kWaitObject0);
    EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutexTest, BlockedWaiterGetsItWhenReleasedOrAbandoned) {
    NamedMutex mutex = NamedMutex::Create("handover");
    ASSERT_EQ(mutex.Wait(0), kWaitObject0);
    std::atomic<uint32_t> result{kWaitFailed};
    std::thread waiter([&] {
        result = mutex.Wait(kInfinite);
        // Ends holding it.
    });
    EXPECT_TRUE(mutex.Release());
    waiter.join();
    EXPECT_EQ(result, kWaitObject0);
    // The waiter thread ended holding the mutex, so this infinite wait returns at once with
    // kWaitAbandoned.
    EXPECT_EQ(mutex.Wait(kInfinite), kWaitAbandoned);
    EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutexTest, TimedWaitFollowsClock) {
    testing_support::WatchedClock clock;
    // ScopedClock routes the mutex's timed waits through the watched clock for the rest of this
    // test.
    ScopedClock installed(clock);
    NamedMutex mutex = NamedMutex::Create("timed");
    ASSERT_EQ(mutex.Wait(0), kWaitObject0);
    std::atomic<uint32_t> result{kWaitFailed};
    std::thread waiter([&] { result = mutex.Wait(300); });
    // AwaitWaiter returns once the waiter is blocked on the clock, so the advances below fall
    // inside its 300 ms wait.
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(299);
    // At 299 of 300 ms the wait is still pending and result keeps its initial kWaitFailed; the
    // last millisecond ends it with kWaitTimeout.
    EXPECT_EQ(result, kWaitFailed);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, kWaitTimeout);
    EXPECT_TRUE(mutex.Release());
}

}  // namespace
}  // namespace platform
