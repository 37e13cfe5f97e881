// Tests of the recursive critical section, its scoped lock, and the critical
// section with a held flag.
#include "foundation/CritSect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/CritSec.h"

namespace {

// Usable before any dynamic initialiser runs.
constinit CCritSect g_staticSection;

// The owner's second Enter must not block; holding is tracked per thread, so another thread asking
// gets false, and the section stays held until the second Leave.
TEST(CritSectTest, OwnerEntersAgainOthersAreKeptOut) {
    CCritSect section;
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    bool otherHolds = true;
    std::thread([&] { otherHolds = section.IsHeldByCurrentThread(); }).join();
    EXPECT_FALSE(otherHolds);
    section.Leave();
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    section.Leave();
    EXPECT_FALSE(section.IsHeldByCurrentThread());
}

TEST(CritSectTest, LeaveByNonOwnerDoesNothing) {
    CCritSect section;
    section.Enter();
    // Leave from a thread that never entered is ignored, and the owner still holds the section.
    std::thread([&] { section.Leave(); }).join();
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    section.Leave();
}

// Every round takes the static section twice through nested scoped locks; a deadlock in the
// nesting would hang the test, and any break in exclusion would leave the plain counter below
// 160000.
TEST(CritSectTest, ScopedLockExcludesOtherThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    int counter = 0;  // deliberately not atomic: the lock must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CCritSectLock outer(&g_staticSection);
                CCritSectLock inner(&g_staticSection);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    EXPECT_FALSE(g_staticSection.IsHeldByCurrentThread());
}

// IsHeld reports whether anyone holds the section; a Leave without holding it, or from another
// thread, changes nothing, and after a proper Leave another thread can enter.
TEST(CritSecTest, LeaveOnlyWhenHeld) {
    CCritSec section;
    section.Leave();  // without Enter: nothing
    EXPECT_FALSE(section.IsHeld());
    section.Enter();
    EXPECT_TRUE(section.IsHeld());
    std::thread([&] { section.Leave(); }).join();  // not the owner: nothing
    EXPECT_TRUE(section.IsHeld());
    section.Leave();
    EXPECT_FALSE(section.IsHeld());
    std::atomic<bool> entered{false};
    std::thread([&] {
        section.Enter();
        entered = true;
        section.Leave();
    }).join();
    EXPECT_TRUE(entered);
}

TEST(CritSecTest, ScopedLockHoldsForItsScopeOnly) {
    CCritSec section;
    {
        // The lock takes the section by reference and holds it until the end of this block.
        CCritSecLock hold(section);
        EXPECT_TRUE(section.IsHeld());
    }
    EXPECT_FALSE(section.IsHeld());
}

}  // namespace
