// Tests of the log-file trace sink: registration on open, the lines it
// takes, console output beside them, and writers on many threads.
#include "foundation/LogFileSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "testing/TempRoot.h"

// Registers module 96 for this test file; kOwnModule below uses the same number to enable it.
TRACE_MODULE(96, "LogFileSinkTest");

namespace {

constexpr uint32_t kOwnModule = 96;

class CLogFileSinkTest : public ::testing::Test {
protected:
    std::string Content() const {
        // The sink is opened on "D:\\Logs"; the test reads the matching folder under the temporary
        // root, in the file named for the fake clock's day.
        std::ifstream file(m_root.Path() / "D" / "Logs" / "2026-05-30.log");
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    testing_support::TempRoot m_root;
    platform::ScopedTimeZone m_zone{"UTC"};
    platform::FakeClock m_clock{1780142400};  // 2026-05-30 12:00:00 UTC
    platform::ScopedClock m_installed{m_clock};
};

TEST_F(CLogFileSinkTest, TakesTheModulesItEnablesOnceOpen) {
    CLogFileSink sink;
    sink.EnableModule(kOwnModule, true);
    // Enabling a module on a sink that is not yet open does not turn tracing on; Open registers
    // the sink, and only then does TraceEnabled report the module.
    EXPECT_FALSE(TraceEnabled(kOwnModule));
    ASSERT_TRUE(sink.Open("D:\\Logs"));
    EXPECT_TRUE(sink.IsRegistered());
    EXPECT_TRUE(TraceEnabled(kOwnModule));

    TRACE_INFO("wanted %d\n", 1);
    TRACE_ERROR("not wanted\n");
    EXPECT_TRUE(sink.Puts("plain text\n"));
    EXPECT_TRUE(sink.Printf("Log %d (%s) was %s!\n", 96, "LogFileSinkTest", "enabled"));
    const std::string content = Content();
    // The file starts with the open line and then the first trace line, which carries the date,
    // the time and the source file name.
    EXPECT_EQ(content.rfind("INFO: Open log file\n**05/30 12:00:00 LogFileSink_test.cpp.", 0), 0u) << content;
    EXPECT_NE(content.find("i: wanted 1\n"), std::string::npos);
    EXPECT_EQ(content.find("not wanted"), std::string::npos);
    EXPECT_NE(content.find("plain text\nLog 96 (LogFileSinkTest) was enabled!\n"), std::string::npos);

    sink.Close();
    EXPECT_FALSE(sink.IsRegistered());
    // Close unregisters the sink, turns the module off again and closes the file, so later Puts
    // text is not written.
    EXPECT_FALSE(TraceEnabled(kOwnModule));
    EXPECT_FALSE(sink.File().IsOpen());
    sink.Puts("after close\n");
    EXPECT_EQ(Content().find("after close"), std::string::npos);
}

TEST_F(CLogFileSinkTest, FailedOpenLeavesItUnregistered) {
    std::filesystem::create_directories(m_root.Path() / "D");
    // A file sitting where the log folder should be makes Open fail, and the enabled module stays
    // off.
    std::ofstream(m_root.Path() / "D" / "Logs") << "a file where the folder should be";
    CLogFileSink sink;
    sink.EnableModule(kOwnModule, true);
    EXPECT_FALSE(sink.Open("D:\\Logs"));
    EXPECT_FALSE(sink.IsRegistered());
    EXPECT_FALSE(TraceEnabled(kOwnModule));
}

TEST_F(CLogFileSinkTest, PrintfCutsLongTextAndLimitApplies) {
    CLogFileSink sink;
    ASSERT_TRUE(sink.Open("D:\\Logs"));
    const std::string longText(2000, 'z');
    EXPECT_TRUE(sink.Printf("%s", longText.c_str()));
    // Printf keeps at most kPrintfSize - 1 characters, so the 2000 z's are cut to that length.
    EXPECT_EQ(Content(), "INFO: Open log file\n" + std::string(CLogFileSink::kPrintfSize - 1, 'z'));

    // The 20-byte open line plus the cut text make 531 bytes, so kPrintfSize is 512; the 15-byte
    // line below would bring the file to 546, over 540, so the warning is written instead.
    sink.SetSizeLimit(540);  // 531 bytes so far
    sink.Puts("over the limit\n");
    EXPECT_NE(Content().find("WARNING: File size limit of 540 bytes reached!"), std::string::npos);
    EXPECT_EQ(Content().find("over the limit"), std::string::npos);
}

// Trace lines from many threads and console output from another land whole.
TEST_F(CLogFileSinkTest, WritersOnManyThreadsNeverTearLines) {
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    CLogFileSink sink;
    sink.EnableModule(kOwnModule, true);
    ASSERT_TRUE(sink.Open("D:\\Logs"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                TRACE_INFO("thread %d line %d end\n", t, i);
        });
    threads.emplace_back([&sink] {
        for (int i = 0; i < kLines; ++i)
            sink.Printf("console %d end\n", i);
    });
    for (auto& thread : threads)
        thread.join();
    sink.Close();

    std::istringstream lines(Content());
    std::string line;
    int traced = 0;
    int console = 0;
    std::getline(lines, line);  // the open line
    while (std::getline(lines, line)) {
        // Every line after the open line must end in "end" and start as either a console line or a
        // trace line, and the counts must match what was written.
        ASSERT_EQ(line.substr(line.size() - 3), "end") << line;
        if (line.rfind("console ", 0) == 0)
            ++console;
        else if (line.rfind("**05/30 12:00:00 LogFileSink_test.cpp.", 0) == 0)
            ++traced;
    }
    EXPECT_EQ(traced, kThreads * kLines);
    EXPECT_EQ(console, kLines);
}

}  // namespace
