// Tests of the thread checks: which thread holds a role, and that a call on the wrong thread ends
// the program in a debug build with the method and the thread named.
#include "foundation/ThreadCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool HeldOnAnotherThread(const CThreadRole& role) {
    bool held = true;
    std::thread other([&] { held = role.IsCurrentThread(); });
    other.join();
    return held;
}

TEST(ThreadRole, OnlyTheHoldingThreadIsOnTheRoleAndOnlyWhileItHoldsIt) {
    CThreadRole role("Pump");
    EXPECT_FALSE(role.IsCurrentThread());
    {
        const CThreadRole::CHold hold(role);
        EXPECT_TRUE(role.IsCurrentThread());
        EXPECT_FALSE(HeldOnAnotherThread(role));
    }
    EXPECT_FALSE(role.IsCurrentThread());

    // Let go, the role passes to another thread.
    bool heldThere = false;
    std::thread other([&] {
        const CThreadRole::CHold hold(role);
        heldThere = role.IsCurrentThread();
    });
    other.join();
    EXPECT_TRUE(heldThere);
    EXPECT_FALSE(role.IsCurrentThread());
}

// Release builds compile the checks away, so these tests exist in debug builds only.
#ifndef NDEBUG
// A method that runs on the role's thread only.
void PumpOnly(const CThreadRole& role) { CHECK_ON_THREAD(role); }

class ThreadCheckDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadCheckDeath, ACallOffTheRolesThreadEndsTheProgramNamingMethodAndThread) {
    CThreadRole role("Pump");
    const char* const expected = "Thread rule broken: .*PumpOnly.* runs on the \"Pump\" thread";
    // Held by nobody.
    EXPECT_DEATH(PumpOnly(role), expected);
    // Held by another thread while this one calls.
    EXPECT_DEATH(
        {
            std::atomic<bool> held{false};
            std::thread holder([&] {
                const CThreadRole::CHold hold(role);
                PumpOnly(role);  // the holder itself passes
                held = true;
                std::this_thread::sleep_for(std::chrono::hours(1));
            });
            while (!held)
                std::this_thread::yield();
            PumpOnly(role);
        },
        expected);
}

TEST_F(ThreadCheckDeath, ASecondHolderWhileTheRoleIsHeldIsABrokenRule) {
    CThreadRole role("Pump");
    const CThreadRole::CHold first(role);
    PumpOnly(role);
    EXPECT_DEATH(
        {
            std::thread second([&] { const CThreadRole::CHold hold(role); });
            second.join();
        },
        "Thread rule broken: .* runs on the \"Pump\" thread");
}
#endif

}  // namespace
