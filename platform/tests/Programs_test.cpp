// Tests of starting programs: the arguments reach the program as given, no shell reads them,
// and the wait returns once it has ended.
#include "platform/Programs.h"

#include "testing/ArgumentRecorder.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramsTest, StartsTheProgramWithItsArgumentsAndWaitsForItsEnd) {
    testing_support::TempRoot root;
    const fs::path program = root.Path() / "program";
    const fs::path record = root.Path() / "arguments";
    testing_support::WriteArgumentRecorder(program, record);
    ASSERT_TRUE(IsRunnableFile(program.string()));
    const std::string second = "b; touch '" + (root.Path() / "injected").string() + "'";
    const ProcessId child = StartProgram({program.string(), "a b", second});
    ASSERT_NE(child, kNoProcess);
    ASSERT_TRUE(WaitForProgram(child));
    EXPECT_EQ(testing_support::ReadFileText(record), "2|a b|" + second);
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
