// Tests of starting programs: the arguments reach the program as given, no shell reads them,
// and the wait returns once it has ended; a program run for its output has its two streams kept
// apart, its exit code reported, and is killed when it outlives its limit.
#include "platform/Programs.h"

#include "testing/ArgumentRecorder.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(ProgramsTest, RunForOutputKeepsTheStreamsApartAndReportsTheExitCode) {
    // More than a pipe holds on each stream, so that neither read may wait for the other.
    const ProgramOutput run = RunProgramForOutput(
        {"/bin/sh", "-c", "head -c 100000 /dev/zero | tr '\\0' o; echo e >&2; exit 3"}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, std::string(100000, 'o'));
    EXPECT_EQ(run.errors, "e\n");
}

TEST(ProgramsTest, RunForOutputReportsMinusOneForWhatCannotStartOrOutlivesItsLimit) {
    testing_support::TempRoot root;
    EXPECT_EQ(RunProgramForOutput({(root.Path() / "no-such-program").string()}, std::chrono::seconds(5)).exitCode, -1);
    EXPECT_EQ(RunProgramForOutput({}, std::chrono::seconds(5)).exitCode, -1);
    const auto start = std::chrono::steady_clock::now();
    const ProgramOutput slow = RunProgramForOutput({"/bin/sh", "-c", "echo begun; exec sleep 30"},
                                                   std::chrono::milliseconds(300));
    EXPECT_EQ(slow.exitCode, -1);
    EXPECT_EQ(slow.output, "begun\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "killed at its limit";
    EXPECT_EQ(RunProgramForOutput({"/bin/sh", "-c", "kill -9 $$"}, std::chrono::seconds(5)).exitCode, -1)
        << "ended by a signal";
}

}  // namespace
}  // namespace platform
