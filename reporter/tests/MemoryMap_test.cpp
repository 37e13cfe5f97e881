// Finding the mapping that holds an address, in the process's own maps and in
// maps files made for the test.
#include "reporter/MemoryMap.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

using quibb::FindMemoryRegion;
using quibb::MemoryRegion;

// Kept out of line so that its address lies in this executable's code mapping. Without that the
// compiler could fold it into its callers.
[[gnu::noinline]] int CodeInThisProgram() { return 7; }

TEST(MemoryMap, FindsThisProgramsCodeAndStack) {
    MemoryRegion code;
    ASSERT_TRUE(FindMemoryRegion(reinterpret_cast<std::uintptr_t>(&CodeInThisProgram), code));
    EXPECT_TRUE(code.readable);
    EXPECT_TRUE(code.IsFile());
    // readlink does not terminate what it writes. The zeroed buffer, read with one byte less than
    // its size, keeps a terminator at the end.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(code.path, self);

    int local = 0;
    MemoryRegion stack;
    // A local variable's address must fall in a readable stack mapping, which has no file behind
    // it.
    ASSERT_TRUE(FindMemoryRegion(reinterpret_cast<std::uintptr_t>(&local), stack));
    EXPECT_TRUE(stack.readable);
    EXPECT_TRUE(stack.Contains(reinterpret_cast<std::uintptr_t>(&local)));
    EXPECT_FALSE(stack.IsFile());
}

TEST(MemoryMap, AnAddressInNoMappingIsNotFound) {
    MemoryRegion region;
    // The test expects addresses 0 and 16 to lie in no mapping of this process.
    EXPECT_FALSE(FindMemoryRegion(0, region));
    EXPECT_FALSE(FindMemoryRegion(16, region));
}

class MapsFile : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        std::string path = (m_root.Path() / "maps").string();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any lookup reads it.
        std::ofstream(path) << text;
        return path;
    }
    testing_support::TempRoot m_root;
};

TEST_F(MapsFile, ReadsEveryFieldOfALine) {
    std::string path = Write(
        "00400000-00401000 r--p 00000000 08:01 1234       /usr/bin/first\n"
        "00401000-00405000 r-xp 00001000 08:01 1234       /usr/bin/first\n"
        "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
        "7ffc00000000-7ffc00021000 ---p 00000000 00:00 0                          [stack]\n");
    MemoryRegion region;
    // 0x401234 falls in the second line, 00401000-00405000. Its start, end and offset 0x1000 must
    // come back, not those of the first line for the same file.
    ASSERT_TRUE(FindMemoryRegion(0x401234, region, path.c_str()));
    EXPECT_EQ(region.start, 0x401000u);
    EXPECT_EQ(region.end, 0x405000u);
    EXPECT_EQ(region.fileOffset, 0x1000u);
    EXPECT_TRUE(region.readable);
    EXPECT_STREQ(region.path, "/usr/bin/first");

    // An anonymous mapping whose line ends in a space after the inode gives an empty path.
    ASSERT_TRUE(FindMemoryRegion(0x7f0000000010, region, path.c_str()));
    EXPECT_STREQ(region.path, "");
    // A ---p mapping is found but not readable. A bracketed name is kept as its path, yet IsFile
    // reports false for it.
    ASSERT_TRUE(FindMemoryRegion(0x7ffc00000100, region, path.c_str()));
    EXPECT_FALSE(region.readable);
    EXPECT_STREQ(region.path, "[stack]");
    EXPECT_FALSE(region.IsFile());

    // The end of a mapping is outside it.
    EXPECT_FALSE(FindMemoryRegion(0x405000, region, path.c_str()));
}

TEST_F(MapsFile, APathTooLongToKeepIsDroppedNotCut) {
    // The path is longer than kModulePathSize by 300 characters, so it cannot fit in the region's
    // path buffer.
    std::string longPath = "/" + std::string(quibb::kModulePathSize + 300, 'd') + "/lib.so";
    std::string path = Write("1000-2000 r-xp 00000000 08:01 1 " + longPath +
                             "\n"
                             "3000-4000 r-xp 00000000 08:01 2 /after/long/line\n");
    MemoryRegion region;
    ASSERT_TRUE(FindMemoryRegion(0x1800, region, path.c_str()));
    EXPECT_STREQ(region.path, "");
    // The reader finds the end of the long line and goes on after it.
    ASSERT_TRUE(FindMemoryRegion(0x3800, region, path.c_str()));
    EXPECT_STREQ(region.path, "/after/long/line");
}

TEST_F(MapsFile, MalformedLinesAreSkippedAndAMissingFileFindsNothing) {
    std::string path = Write("garbage\n-\n1000-zz r-xp\n\n2000-3000 r-xp 0 0 0 /ok\n");
    MemoryRegion region;
    // The lines "garbage", "-", "1000-zz r-xp" and the empty line are all skipped. So 0x1000, the
    // start written on the broken line, is not found.
    EXPECT_FALSE(FindMemoryRegion(0x1000, region, path.c_str()));
    // A line with short numeric fields still parses. Its start address 0x2000 is inside the
    // mapping.
    ASSERT_TRUE(FindMemoryRegion(0x2000, region, path.c_str()));
    EXPECT_STREQ(region.path, "/ok");
    // A maps file that does not exist finds nothing.
    EXPECT_FALSE(FindMemoryRegion(0x2000, region, (m_root.Path() / "none").c_str()));
}

}  // namespace
