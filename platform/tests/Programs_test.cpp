// Tests of starting programs: the arguments reach the program as given, no shell reads them,
// and the wait returns once it has ended.
#include "platform/Programs.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramsTest, StartsTheProgramWithItsArgumentsAndWaitsForItsEnd) {
    testing_support::TempRoot root;
    const fs::path program = root.Path() / "program";
    const fs::path record = root.Path() / "arguments";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > '" << record.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(IsRunnableFile(program.string()));
    const std::string second = "b; touch '" + (root.Path() / "injected").string() + "'";
    const ProcessId child = StartProgram({program.string(), "a b", second});
    ASSERT_NE(child, kNoProcess);
    ASSERT_TRUE(WaitForProgram(child));
    std::ifstream in(record);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "2|a b|" + second);
    EXPECT_FALSE(fs::exists(root.Path() / "injected"));
    EXPECT_FALSE(WaitForProgram(child)) << "an ended child is waited for once";
}

TEST(ProgramsTest, WhatCannotRunIsRefused) {
    testing_support::TempRoot root;
    const fs::path text = root.Path() / "text";
    std::ofstream(text) << "not a program\n";
    EXPECT_FALSE(IsRunnableFile(text.string()));
    EXPECT_EQ(StartProgram({}), kNoProcess);
    EXPECT_EQ(StartProgram({(root.Path() / "no-such-program").string()}), kNoProcess);
}

}  // namespace
}  // namespace platform
