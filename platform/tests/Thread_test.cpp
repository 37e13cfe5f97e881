// Tests of the thread-name layer: names are cut to what the system keeps.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(ThreadNameTest, NamesAreCutToFifteenCharacters) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {"CApplication", "CApplication"},
        {"APClientThread1", "APClientThread1"},  // exactly 15
        {"CTelnetConnectionThread", "CTelnetConnecti"},
        {"", ""},
    };
    for (const Case& c : cases) {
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

}  // namespace
