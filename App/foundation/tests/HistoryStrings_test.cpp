// Tests of HistoryStrings: look-backs over a full and a partly filled ring,
// and the refused capacity 0.
#include "foundation/HistoryStrings.h"

#include "foundation/tests/RuntimeTraceCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HistoryStringsTest, LooksBackFromTheNewest) {
    // Sixteen slots take twenty commands, so cmd1 to cmd4 are overwritten and cmd5 is the oldest
    // one kept.
    HistoryStrings history(16);
    for (int n = 1; n <= 20; ++n)
        history.Add(("cmd" + std::to_string(n)).c_str());
    struct Case {
        uint32_t i;
        const char* expected;
    };
    // Get(i) counts back from the newest, with i taken modulo the capacity: 1 gives cmd20, 16
    // gives cmd5, 0 acts as 16, and 17 and 33 wrap to 1.
    const Case cases[] = {
        {1, "cmd20"}, {2, "cmd19"}, {16, "cmd5"}, {0, "cmd5"}, {17, "cmd20"}, {33, "cmd20"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(history.Get(c.i), c.expected) << c.i;
}

TEST(HistoryStringsTest, APartlyFilledRingShowsEmptyOldSlots) {
    HistoryStrings history(4);
    history.Add("first");
    history.Add("second");
    EXPECT_STREQ(history.Get(1), "second");
    EXPECT_STREQ(history.Get(2), "first");
    // Slots never written read as empty text rather than failing.
    EXPECT_STREQ(history.Get(3), "");
    EXPECT_STREQ(history.Get(4), "");
    history.Add(nullptr);  // an absent text stores an empty one
    EXPECT_STREQ(history.Get(1), "");
}

TEST(HistoryStringsTest, CapacityZeroIsAnAssertionAndStoresNothing) {
    // Captures trace lines so the assertion raised by capacity 0 can be counted and the source
    // file it names can be checked.
    CRuntimeTraceCapture capture({});
    HistoryStrings history(0);
    EXPECT_EQ(capture.CountEndingWith("Assert failed!\n"), 1u);
    EXPECT_NE(capture.Lines().front().find("HistoryStrings.cpp"), std::string::npos);
    history.Add("lost");
    // A ring of zero slots keeps nothing, and any index, 0 included, yields empty text.
    EXPECT_STREQ(history.Get(1), "");
    EXPECT_STREQ(history.Get(0), "");
}

}  // namespace
