// The test child process: lines both ways, the markers for a silent or ended child, its exit
// status, its end when killed, and its environment.
#include "testing/ChildProcess.h"

#include "platform/DataRootLock.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using testing_support::ChildProcess;
using testing_support::TempRoot;
using namespace std::chrono_literals;

TEST(ChildProcessTest, AnswersCommandsAndReportsTheExitStatusOnceItsInputEnds) {
    ChildProcess child({"/bin/sh", "-c", "echo ready; while read line; do echo \"got $line\"; done; echo bye; exit 3"});
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(child.ReadLine(10s), "ready");
    EXPECT_EQ(child.Ask("one", 10s), "got one");
    EXPECT_EQ(child.Finish(10s), 3);
    EXPECT_EQ(child.ReadLine(10s), "bye") << "output written while it stopped is kept";
    EXPECT_EQ(child.ReadLine(10s), ChildProcess::kEnded);
    EXPECT_EQ(child.Ask("two", 10s), ChildProcess::kClosed);
    EXPECT_EQ(child.Transcript(), "ready\ngot one\nbye\n");
}

TEST(ChildProcessTest, ASilentChildTimesOutAndATerminatedOneHasNoExitStatus) {
    ChildProcess child({"/bin/sh", "-c", "exec sleep 30"});
    EXPECT_EQ(child.ReadLine(100ms), ChildProcess::kTimedOut);
    EXPECT_EQ(child.WaitForLineStartingWith("x", 100ms), "");
    EXPECT_EQ(child.Terminate(10s), -1);
}

// A killed child is reaped before Kill returns: a lock it held on a folder is free at once, as a
// program started anew on that folder finds it.
TEST(ChildProcessTest, AKilledChildHasLetGoOfItsLocksWhenKillReturns) {
    const TempRoot root;
    ChildProcess child({"/bin/sh", "-c", "exec 9<\"$0\"; flock 9; echo locked; exec sleep 30", root.Path().string()});
    ASSERT_EQ(child.ReadLine(10s), "locked");
    std::string error;
    platform::DataRootLock held;
    EXPECT_FALSE(held.Take(root.Path().string(), &error));
    ASSERT_TRUE(child.Kill(10s));
    platform::DataRootLock free;
    EXPECT_TRUE(free.Take(root.Path().string(), &error)) << error;
}

TEST(ChildProcessTest, SetsTheEnvironmentAndWaitsForLinesInAnyOrder) {
    ChildProcess child({"/bin/sh", "-c", "echo a; echo \"$TOVRA_CHILD_TEST\"; echo c"},
                       {.networkNamespace = {}, .environment = {{"TOVRA_CHILD_TEST", "b"}}});
    EXPECT_EQ(child.WaitForAll({"c", "b", "a"}, 0, 10s), std::vector<std::string>{});
    EXPECT_EQ(child.WaitForAll({"a", "z"}, 1, 100ms), std::vector<std::string>({"a", "z"}))
        << "lines before `since` do not count";
}

// Whether the file appears within 10 s.
bool Appears(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(file);
}

// A line the child wrote before a wait's time was up is found although the wait reads it after:
// a test kept from running on a busy machine comes to its reads late.
TEST(ChildProcessTest, ALineWrittenInTimeCountsWhenItIsReadAfterTheTimeIsUp) {
    const TempRoot root;
    ChildProcess child({"/bin/sh", "-c",
                        "echo early; touch \"$0/1\"; read go; echo late; touch \"$0/2\"; exec sleep 30",
                        root.Path().string()});
    ASSERT_TRUE(Appears(root.Path() / "1"));
    EXPECT_EQ(child.ReadLine(0ms), "early");
    ASSERT_TRUE(child.Send("go"));
    ASSERT_TRUE(Appears(root.Path() / "2"));
    EXPECT_EQ(child.WaitForLineStartingWith("late", 0ms), "late");
    EXPECT_EQ(child.ReadLine(0ms), ChildProcess::kTimedOut);
}

TEST(ChildProcessTest, AProgramThatCannotStartExitsWithTheExecStatus) {
    ChildProcess child({"/nonexistent/program"});
    EXPECT_EQ(child.Finish(10s), ChildProcess::kExecFailed);
}

}  // namespace
