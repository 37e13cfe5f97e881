// The privileged actions record their requests, and refuse dates that do not exist.
#include "platform/Privileged.h"

#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

namespace {

using testing_support::ReadFileText;

TEST(Privileged, RequestsAreRecordedInsteadOfDone) {
    testing_support::TempRoot root;
    ASSERT_TRUE(platform::RequestReboot());
    ASSERT_TRUE(platform::SetLocalTime({2026, 2, 28, 7, 5, 0}));
    ASSERT_TRUE(platform::RequestReboot());
    // Each request is appended as one line to the log at root.PrivilegedLog(), in call order; the
    // time is zero-padded, so 7:05 becomes 07:05:00.
    EXPECT_EQ(ReadFileText(root.PrivilegedLog()), "reboot\nsettime 2026-02-28 07:05:00\nreboot\n");
}

TEST(Privileged, InvalidTimesAreRefusedAndNotRecorded) {
    testing_support::TempRoot root;
    struct Case {
        platform::LocalTime time;
        bool valid;
    };
    // 2024 and 2000 have 29 February, but 2100, a century not divisible by 400, does not; hour 24,
    // minute 60, second 60 and year 0 are out of range.
    const Case cases[] = {
        {{2026, 2, 30, 0, 0, 0}, false}, {{2024, 2, 29, 0, 0, 0}, true},     {{2100, 2, 29, 0, 0, 0}, false},
        {{2000, 2, 29, 0, 0, 0}, true},  {{2026, 13, 1, 0, 0, 0}, false},    {{2026, 4, 31, 0, 0, 0}, false},
        {{2026, 1, 1, 24, 0, 0}, false}, {{2026, 1, 1, 0, 60, 0}, false},    {{2026, 1, 1, 0, 0, 60}, false},
        {{0, 1, 1, 0, 0, 0}, false},     {{2026, 12, 31, 23, 59, 59}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsValidLocalTime(c.time), c.valid)
            << c.time.year << "-" << c.time.month << "-" << c.time.day;
        // SetLocalTime refuses exactly what IsValidLocalTime refuses, so only the three valid
        // cases reach the log, in case order.
        EXPECT_EQ(platform::SetLocalTime(c.time), c.valid);
    }
    EXPECT_EQ(ReadFileText(root.PrivilegedLog()),
              "settime 2024-02-29 00:00:00\nsettime 2000-02-29 00:00:00\nsettime 2026-12-31 23:59:59\n");
}

TEST(Privileged, UnwritableRecordIsAFailure) {
    testing_support::TempRoot root;
    // With the log in a directory that does not exist, each append fails, and both requests report
    // false.
    setenv("TOVRA_PRIVILEGED_LOG", (root.Path() / "missing" / "privileged.log").c_str(), 1);
    EXPECT_FALSE(platform::RequestReboot());
    EXPECT_FALSE(platform::SetLocalTime({2026, 1, 1, 0, 0, 0}));
}

}  // namespace
