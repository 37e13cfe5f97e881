// Tests of the thread layer: names are cut to what the system keeps; a thread
// kept on some processors passes them on to the threads it starts.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each case runs on a fresh thread, so renaming never touches the test runner's own thread.
TEST(ThreadNameTest, NamesAreCutToFifteenCharacters) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // The 23-character name keeps its first 15, and an empty name is accepted and read back empty.
    const Case cases[] = {
        {"CApplication", "CApplication"},
        {"APClientThread1", "APClientThread1"},  // exactly 15
        {"CTelnetConnectionThread", "CTelnetConnecti"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The sentinel makes a read that never happened show as unset instead of matching an empty
        // expectation.
        std::string shown = "unset";
        bool named = false;
        std::thread worker([&] {
            named = platform::SetCurrentThreadName(c.name);
            shown = platform::CurrentThreadName();
        });
        worker.join();
        EXPECT_TRUE(named) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(ThreadNameTest, ANullNameChangesNothing) {
    std::thread worker([] {
        ASSERT_TRUE(platform::SetCurrentThreadName("keep"));
        EXPECT_FALSE(platform::SetCurrentThreadName(nullptr));
        EXPECT_EQ(platform::CurrentThreadName(), "keep");
    });
    worker.join();
}

TEST(ThreadProcessorsTest, AThreadKeptOnOneProcessorPassesItOn) {
    // Working on a separate thread leaves the runner's processor set unchanged.
    std::thread worker([] {
        const std::vector<int> allowed = platform::AllowedProcessors();
        ASSERT_FALSE(allowed.empty());
        // Pins the thread to the last processor it was allowed, which is a valid choice whatever
        // the machine.
        ASSERT_TRUE(platform::KeepCurrentThreadOn({allowed.back()}));
        EXPECT_EQ(platform::AllowedProcessors(), std::vector<int>{allowed.back()});
        std::vector<int> inherited;
        // A thread started after the pinning must report the same single processor.
        std::thread started([&] { inherited = platform::AllowedProcessors(); });
        started.join();
        EXPECT_EQ(inherited, std::vector<int>{allowed.back()});
        // An empty set and a negative processor number are both refused.
        EXPECT_FALSE(platform::KeepCurrentThreadOn({}));
        EXPECT_FALSE(platform::KeepCurrentThreadOn({-1}));
    });
    worker.join();
}

}  // namespace
