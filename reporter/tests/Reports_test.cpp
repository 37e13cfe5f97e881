// The reports end to end inside this program: failed assertions, unhandled
// C++ exceptions and fatal signals, each run in a child process made by a
// death test, with the event log read back afterwards.
#include "reporter/Reports.h"
#include "reporter/CrashHandlers.h"
#include "reporter/Quibb.h"

#include "platform/EventLog.h"
#include "platform/ThreadStart.h"
#include "testing/EventLogRecords.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ReadEventRecords;

const std::string kSeparator = std::string(66, '-') + "\r\n";

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

constexpr int kAssertCallLine = __LINE__ + 2;
[[gnu::noinline]] void FailHere() {
    VerboseAssert("Widget.cpp", 77);
    asm volatile("" ::: "memory");
}

class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        unsetenv("QUIBB");
    }
    void TearDown() override { unsetenv("QUIBB"); }

    testing_support::TempRoot m_root;
};

TEST_F(Reports, AFailedAssertionIsLoggedAndEndsTheProcessWithStatus1) {
    EXPECT_EXIT(FailHere(), ::testing::ExitedWithCode(1), "");
    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    const platform::EventRecord& record = records[0];
    EXPECT_EQ(record.source, "Tovra Hub");
    EXPECT_EQ(record.type, platform::EventType::Error);
    EXPECT_EQ(record.category, 1);
    EXPECT_EQ(record.eventId, 0xC0000100u);
    EXPECT_TRUE(StartsWith(record.text, "ASSERTION FAILED\r\n  File: Widget.cpp\r\n  Line: 77\r\n\r\nCall stack:\r\n" +
                                            kSeparator + "Module: "))
        << record.text;
    // The first frame is the caller of VerboseAssert, at the line of the call.
    EXPECT_TRUE(std::regex_search(record.text, std::regex("\r\n  file: (/\\S*/)?" + std::string(__FILE__) +
                                                          "\r\n    function: \\S*8FailHere\\S*  line: " +
                                                          std::to_string(kAssertCallLine) + "\r\n")))
        << record.text;
    EXPECT_TRUE(EndsWith(record.text, kSeparator));
}

TEST_F(Reports, QuibbAsksForTheReportOnStderr) {
    EXPECT_EXIT(
        {
            setenv("QUIBB", "1", 1);
            FailHere();
        },
        ::testing::ExitedWithCode(1), "ASSERTION FAILED\r\n  File: Widget.cpp\r\n  Line: 77");
}

TEST_F(Reports, AnEventLogThatRefusesTheReportSendsItToStderr) {
    std::ofstream(m_root.Path() / "file") << "x";
    setenv("TOVRA_EVENTLOG", (m_root.Path() / "file" / "eventlog.log").c_str(), 1);
    EXPECT_EXIT(FailHere(), ::testing::ExitedWithCode(1),
                "ASSERTION FAILED(.|\r|\n)*-\r\n\nUnable to write to event log!\n$");
}

TEST(QuibbVariable, IsReadAsANumberLikeAtoi) {
    struct Case {
        const char* value;
        bool requested;
    } cases[] = {
        {nullptr, false}, {"", false},   {"0", false}, {"000", false}, {"+0", false},    {"abc", false},
        {"1", true},      {"12x", true}, {" 7", true}, {"-3", true},   {"\t0042", true}, {"x1", false},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr)
            unsetenv("QUIBB");
        else
            setenv("QUIBB", c.value, 1);
        EXPECT_EQ(quibb::ReportToConsoleRequested(), c.requested) << (c.value ? c.value : "(unset)");
    }
    unsetenv("QUIBB");
}

TEST_F(Reports, AnUncaughtExceptionIsReportedAndAborts) {
    EXPECT_EXIT(std::terminate(), ::testing::KilledBySignal(SIGABRT), "");
    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, 2);
    EXPECT_EQ(records[0].eventId, 0xC0000101u);
    EXPECT_TRUE(StartsWith(
        records[0].text, "Unhandled Exception\r\n  Code: e06d7363\r\n  Description unavailable\r\n\r\nCall stack:\r\n" +
                             kSeparator + "Module: "))
        << records[0].text;
}

// Skips a test whose signal a sanitizer runtime handles in place of the library.
#define SKIP_UNLESS_HANDLED(signal)                                                                     \
    do {                                                                                                \
        if (!quibb::HandlesSignal(signal))                                                              \
            GTEST_SKIP() << "the sanitizer runtime handles " #signal " in this build, not the library"; \
    } while (false)

TEST_F(Reports, AFatalSignalIsReportedAndEndsTheProcessWithThatSignal) {
    SKIP_UNLESS_HANDLED(SIGBUS);
    EXPECT_EXIT(raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].eventId, 0xC0000101u);
    EXPECT_TRUE(StartsWith(records[0].text,
                           "Unhandled Exception\r\n  Code: c0000006\r\n  Description: "
                           "EXCEPTION_IN_PAGE_ERROR\r\n\r\nCall stack:\r\n"))
        << records[0].text;
}

void ForeignHandler(int) { _exit(3); }

TEST_F(Reports, InitialisingAgainReinstallsTheFilterAndNeverCallsThePreviousOne) {
    SKIP_UNLESS_HANDLED(SIGSEGV);
    QuibbFilter ours = InitStackTraceLibrary();
    EXPECT_EQ(InitStackTraceLibrary(), ours);
    EXPECT_NE(ours, nullptr);
    EXPECT_EXIT(
        {
            signal(SIGSEGV, ForeignHandler);
            QuibbFilter previous = InitStackTraceLibrary();
            if (previous == nullptr)
                _exit(4);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    ASSERT_EQ(ReadEventRecords(m_root.EventLog()).size(), 1u);
}

// Overflows the stack of the thread it runs on.
[[gnu::noinline]] int Deeper(volatile int* depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    if (*depth < 0)
        return frame[0];
    return Deeper(depth) + frame[0];
}

TEST_F(Reports, AStackOverflowInAThreadIsReportedFromItsAlternateStack) {
    SKIP_UNLESS_HANDLED(SIGSEGV);
    EXPECT_EXIT(
        {
            std::thread thread([] {
                platform::RunThreadStartHooks();
                volatile int depth = 0;
                Deeper(&depth);
            });
            thread.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(StartsWith(records[0].text,
                           "Unhandled Exception\r\n  Code: c00000fd\r\n  Description: "
                           "EXCEPTION_STACK_OVERFLOW\r\n"))
        << records[0].text;
    EXPECT_NE(records[0].text.find("6Deeper"), std::string::npos);
}

// The size of the calling thread's alternate signal stack, 0 for none.
std::size_t AlternateStackSize() {
    stack_t own{};
    if (sigaltstack(nullptr, &own) != 0 || (own.ss_flags & SS_DISABLE) != 0)
        return 0;
    return own.ss_size;
}

TEST(AlternateStack, EveryThreadThatRunsTheStartHooksGetsOne) {
    EXPECT_GE(AlternateStackSize(), static_cast<std::size_t>(MINSIGSTKSZ)) << "the main thread";

    std::size_t withHooks = 0;
    std::thread([&] {
        platform::RunThreadStartHooks();
        withHooks = AlternateStackSize();
    }).join();
    EXPECT_GE(withHooks, static_cast<std::size_t>(MINSIGSTKSZ));

    // A sanitizer runtime gives every thread a stack of its own; otherwise
    // the hook is what gave it one.
    if (quibb::HandlesSignal(SIGSEGV)) {
        std::size_t withoutHooks = 1;
        std::thread([&] { withoutHooks = AlternateStackSize(); }).join();
        EXPECT_EQ(withoutHooks, 0u);
    }
}

}  // namespace
