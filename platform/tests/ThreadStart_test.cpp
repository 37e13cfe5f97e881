// The table of thread-start hooks.
#include "platform/ThreadStart.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ThreadStartHooks;

// A per-thread record of the hooks that ran, so hooks run on a worker leave the main thread's copy
// empty, which the first test checks at its end.
thread_local std::string t_ran;

void HookA() { t_ran += "A"; }
void HookB() { t_ran += "B"; }

// Each value of N is a separate function with its own address, which gives the capacity test
// distinct hooks with the same body.
template <int N>
void Numbered() {
    t_ran += "n";
}

TEST(ThreadStartHooks, RunInOrderOnTheCallingThreadOnceEach) {
    ThreadStartHooks hooks;
    ASSERT_TRUE(hooks.Register(&HookB));
    ASSERT_TRUE(hooks.Register(&HookA));
    ASSERT_TRUE(hooks.Register(&HookB));  // already there: kept once
    EXPECT_FALSE(hooks.Register(nullptr));
    std::string seen;
    std::thread([&] {
        hooks.Run();
        seen = t_ran;
    }).join();
    // BA follows the order of first registration, and the repeated B ran once.
    EXPECT_EQ(seen, "BA");
    EXPECT_EQ(t_ran, "");
}

TEST(ThreadStartHooks, AFullTableRefusesAnotherHook) {
    ThreadStartHooks hooks;
    void (*const all[])() = {Numbered<0>,  Numbered<1>,  Numbered<2>,  Numbered<3>, Numbered<4>,  Numbered<5>,
                             Numbered<6>,  Numbered<7>,  Numbered<8>,  Numbered<9>, Numbered<10>, Numbered<11>,
                             Numbered<12>, Numbered<13>, Numbered<14>, Numbered<15>};
    // Ties the array to kCapacity, so a change of capacity breaks the build here instead of the
    // test quietly registering fewer hooks than the table holds.
    static_assert(sizeof all / sizeof all[0] == ThreadStartHooks::kCapacity);
    for (auto hook : all)
        ASSERT_TRUE(hooks.Register(hook));
    EXPECT_FALSE(hooks.Register(&HookA));
    // A hook already in the full table is still accepted, so a duplicate is recognised before the
    // table is found full.
    EXPECT_TRUE(hooks.Register(all[3]));
    t_ran.clear();
    hooks.Run();
    EXPECT_EQ(t_ran, std::string(ThreadStartHooks::kCapacity, 'n'));
}

TEST(ThreadStartHooks, ConcurrentRegistrationsKeepEveryHookOnce) {
    ThreadStartHooks hooks;
    std::vector<std::thread> threads;
    // Four threads register A and four register B, 100 times each; every call succeeds, yet only
    // two entries remain, in an order set by whichever call came first.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&hooks, i] {
            for (int round = 0; round < 100; ++round)
                EXPECT_TRUE(hooks.Register(i % 2 == 0 ? &HookA : &HookB));
        });
    for (std::thread& thread : threads)
        thread.join();
    t_ran.clear();
    hooks.Run();
    EXPECT_TRUE(t_ran == "AB" || t_ran == "BA") << t_ran;
}

// The process-wide table is shared by every test in the run, so the check looks for A instead of
// comparing the whole string.
TEST(ProcessThreadStartHooks, RegisteredHooksRunOnEveryThreadThatAsks) {
    ASSERT_TRUE(platform::RegisterThreadStartHook(&HookA));
    std::string seen;
    std::thread([&] {
        platform::RunThreadStartHooks();
        seen = t_ran;
    }).join();
    EXPECT_NE(seen.find('A'), std::string::npos) << seen;
}

TEST(ProcessThreadStartHooks, AThreadStartedThroughStartThreadRunsThemBeforeItsBody) {
    ASSERT_TRUE(platform::RegisterThreadStartHook(&HookB));
    std::string seen;
    platform::StartThread([&] { seen = t_ran; }).join();
    EXPECT_NE(seen.find('B'), std::string::npos) << seen;
}

}  // namespace
