// The command runner: the command file and the repeated commands, with their
// output in the daily log file.
#include "shell/CommandRepeatThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "shell/CommandInterpreter.h"
#include "testing/TempRoot.h"

namespace {

using namespace std::chrono_literals;

// Windows-style paths. The helpers below write and read them under the temporary root, in the
// folder D/Logs.
constexpr char kCommandFile[] = "D:\\Logs\\Logs.cfg";
constexpr char kLogFolder[] = "D:\\Logs";

// The clock is installed for the whole test. m_useClock is declared after m_clock, so it is built
// after the clock it uses and destroyed before it.
class CommandRunnerTest : public ::testing::Test {
protected:
    void WriteCommandFile(const std::string& text) {
        const std::filesystem::path folder = m_root.Path() / "D" / "Logs";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Logs.cfg") << text;
    }

    std::string LogText() {
        // The daily log is named for the day of the fake clock, set ten hours past its default
        // wall time in UTC.
        std::ifstream file(m_root.Path() / "D" / "Logs" / "2026-01-01.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    testing_support::TempRoot m_root;
    platform::ScopedTimeZone m_zone{"UTC"};
    platform::FakeClock m_clock{platform::FakeClock::kDefaultWallTime + 10 * 3600};
    platform::ScopedClock m_useClock{m_clock};
};

// The first Check loads the file and runs it line by line into the log, even past errors: `bye`
// prints its farewell and is then logged as a failed line, and the later lines still run. The
// repeat runs in that same Check, is not due again at 59 seconds, and runs again at 60, giving two
// ticks.
TEST_F(CommandRunnerTest, RunsTheCommandFileAndItsRepeatsIntoTheDailyLog) {
    WriteCommandFile(
        "print loaded\n"
        "repeat 60 \"print tick\"\n"
        "bye\n"
        "logenable 47\n"
        "nosuch\n");
    CCommandRepeatThread runner(HubInterpreter());
    ASSERT_TRUE(runner.Open(kCommandFile, kLogFolder));
    runner.Check(platform::WallTime());
    m_clock.Advance(59'000);
    runner.Check(platform::WallTime());
    m_clock.Advance(1'000);
    runner.Check(platform::WallTime());
    EXPECT_EQ(LogText(),
              "INFO: Open log file\n"
              "Load config file.\n"
              "loaded \n"
              "Repeating command added OK\n"
              "Goodbye!\n"
              "Error executing line: 'bye'\n"
              "Log 47 (Trace) was enabled!\n"
              "ERROR: Command 'nosuch' not found!\n"
              "tick \n"
              "tick \n");
    // The file's log commands chose what the log file records.
    EXPECT_TRUE(runner.Log().IsModuleEnabled(47));
    // The log file is registered as an output sink.
    EXPECT_TRUE(runner.Log().IsRegistered());
}

// The line is 256 characters long: the first 255 ("print " and the 249 a's) run as one line, and
// the leftover "b" runs as a command of its own.
TEST_F(CommandRunnerTest, ReloadRunsTheFileAgainAndLongLinesRunInChunks) {
    WriteCommandFile("print " + std::string(249, 'a') + "b\n");
    CCommandRepeatThread runner(HubInterpreter());
    ASSERT_TRUE(runner.Open(kCommandFile, kLogFolder));
    runner.Check(platform::WallTime());
    runner.Check(platform::WallTime());  // no reload asked: the file does not run again
    WriteCommandFile("print again\n");
    // RequestReload makes the next Check load and run the file again, logging "Load config file."
    // once more.
    runner.RequestReload();
    runner.Check(platform::WallTime());
    EXPECT_EQ(LogText(), "INFO: Open log file\nLoad config file.\n" + std::string(249, 'a') + " \n" +
                             "ERROR: Command 'b' not found!\n" + "Load config file.\nagain \n");
}

// A missing command file does not make Open fail; no "Load config file." line is logged, and a
// repeat added by hand runs in the first Check.
TEST_F(CommandRunnerTest, WithoutACommandFileTheRepeatsStillRun) {
    std::filesystem::create_directories(m_root.Path() / "D" / "Logs");
    CCommandRepeatThread runner(HubInterpreter());
    ASSERT_TRUE(runner.Open(kCommandFile, kLogFolder));
    ASSERT_TRUE(runner.AddRepeat(5, "print alone"));
    runner.Check(platform::WallTime());
    EXPECT_EQ(LogText(), "INFO: Open log file\nalone \n");
}

// Start refuses a null path, a command path of over 257 characters, and a log folder it cannot
// create.
TEST_F(CommandRunnerTest, StartRefusesBadArgumentsAndAFolderItCannotMake) {
    CCommandRepeatThread runner(HubInterpreter());
    EXPECT_FALSE(runner.Start(nullptr, kLogFolder));
    EXPECT_FALSE(runner.Start(kCommandFile, nullptr));
    EXPECT_FALSE(runner.Start(("D:\\" + std::string(257, 'x')).c_str(), kLogFolder));
    // The empty file named D takes the place of the drive's folder, so D/Logs cannot be created.
    std::ofstream(m_root.Path() / "D");  // a file where the drive's folder should be
    EXPECT_FALSE(runner.Start(kCommandFile, kLogFolder));
}

// Start runs the work on its own thread, so the test polls for up to 500 times 10 ms before
// comparing.
TEST_F(CommandRunnerTest, TheThreadRunsTheFileAtOnce) {
    WriteCommandFile("print started\n");
    CCommandRepeatThread runner(HubInterpreter());
    ASSERT_TRUE(runner.Start(kCommandFile, kLogFolder));
    for (int i = 0; i < 500 && LogText().find("started") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(LogText(), "INFO: Open log file\nLoad config file.\nstarted \n");
}

}  // namespace
