// The directory numbers of a port's channels: unrestricted entries, single channels and ranges,
// unreadable channel parts, and number blocks with their limits.
#include "shell/startup/PhoneLineSetup.h"

#include <gtest/gtest.h>

namespace {

using namespace phone_line_setup;
using Numbers = std::vector<std::string>;

TEST(PhoneLineSetupTest, EntriesApplyToTheirChannels) {
    const Numbers entries = {"100", "200:2-3", "300:4", "", "400:x", "500:1-y"};
    struct Case {
        int32_t channel;  // from 0
        Numbers parts;
    };
    // Traced against the entries: 100, 400:x and 500:1-y reach every channel, because an
    // unreadable channel part does not narrow the entry. 200:2-3 reaches channels 1 and 2, so
    // channel numbers in entries count from 1. 300:4 reaches channel 3. The empty entry adds
    // nothing.
    const Case cases[] = {
        {0, {"100", "400", "500"}},        {1, {"100", "200", "400", "500"}}, {2, {"100", "200", "400", "500"}},
        {3, {"100", "300", "400", "500"}}, {4, {"100", "400", "500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(c.parts, NumbersForChannel(entries, c.channel));
    }
}

TEST(PhoneLineSetupTest, NumberBlocks) {
    struct Case {
        const char* spec;
        size_t count;
        const char* first;
        const char* last;
    };
    // A single number keeps its leading zeros, but a range drops them (007-009 gives 7 to 9). A
    // block holds at most 251 numbers, so 1-252 yields none. Reversed or unreadable ends also
    // yield none.
    const Case cases[] = {
        {"100-102", 3, "100", "102"}, {"0100", 1, "0100", "0100"}, {"007-009", 3, "7", "9"}, {"1-251", 251, "1", "251"},
        {"1-252", 0, "", ""},         {"5-4", 0, "", ""},          {"x-4", 0, "", ""},       {"4-y", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const Numbers numbers = ExpandNumberSpec(c.spec);
        ASSERT_EQ(c.count, numbers.size());
        if (c.count == 0)
            continue;
        EXPECT_EQ(c.first, numbers.front());
        EXPECT_EQ(c.last, numbers.back());
    }
}

}  // namespace
