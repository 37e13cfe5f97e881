// Tests of reading a file's write time and setting its access and write times.
#include "platform/FileTimes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "testing/TempRoot.h"

namespace platform {
namespace {

TEST(FileTimesTest, SetsBothTimesToTheNanosecond) {
    testing_support::TempRoot root;
    const std::string file = (root.Path() / "f").string();
    std::ofstream(file) << "x";
    // Access time is second 1000000000 plus 5 ns, and write time is 1200000000 plus 123456789 ns.
    // stat must show both exactly, nanoseconds included.
    ASSERT_TRUE(SetFileTimes(file, {1000000000, 5}, {1200000000, 123456789}));
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_atim.tv_nsec, 5);
    EXPECT_EQ(status.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
    // A missing path makes the call return false.
    EXPECT_FALSE(SetFileTimes((root.Path() / "missing").string(), {}, {}));
}

TEST(FileTimesTest, ReadsTheWriteTimeThatWasSet) {
    testing_support::TempRoot root;
    const std::string file = (root.Path() / "f").string();
    std::ofstream(file) << "x";
    ASSERT_TRUE(SetFileTimes(file, {1000000000, 5}, {1200000000, 123456789}));
    FileTimePoint lastWrite;
    // Fills the out parameter's seconds and nanoseconds from the write time set above.
    ASSERT_TRUE(GetLastWriteTime(file, lastWrite));
    EXPECT_EQ(lastWrite.seconds, 1200000000);
    EXPECT_EQ(lastWrite.nanoseconds, 123456789u);
    // A missing path returns false.
    EXPECT_FALSE(GetLastWriteTime((root.Path() / "missing").string(), lastWrite));
}

}  // namespace
}  // namespace platform
