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

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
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
    EXPECT_TRUE(std::regex_search(
        record.text,
        std::regex("\r\n  file: (/\\S*/)?" + std::string(__FILE__) +
                   "\r\n    function: \\(anonymous namespace\\)::FailHere\\(\\)( \\[clone [^\\]]*\\])*  line: " +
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

// Breaks the calling thread's heap: the next allocation of every size up to
// 1 KiB, which the thread's cache of freed blocks serves, reads the address
// of a block to come from a page that cannot be read, and faults inside
// malloc. A report that takes any such memory from the heap is never written.
void BreakTheHeapOfThisThread() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* unreadable = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (unreadable == MAP_FAILED)
        _exit(3);
    // The sizes of the cache's 64 lists, 16 bytes apart.
    for (std::size_t size = 24; size <= 1032; size += 16) {
        void* older = std::malloc(size);
        void* newer = std::malloc(size);
        // Both blocks are used, so that the compiler keeps them.
        asm volatile("" : : "r"(older), "r"(newer) : "memory");
        auto link = reinterpret_cast<std::uintptr_t>(newer);
        std::free(older);
        std::free(newer);
        // Writing into a freed block is the point here: the compiler is not to see it.
        asm volatile("" : "+r"(link));
        // The freed block's link to the next, as the C library stores it
        // (mixed with the link's own address); the allocation after it takes
        // the block and leaves the unreadable page at the head of the list.
        *reinterpret_cast<volatile std::uintptr_t*>(link) = (link >> 12) ^ reinterpret_cast<std::uintptr_t>(unreadable);
        void* taken = std::malloc(size);
        asm volatile("" : : "r"(taken) : "memory");
    }
}

int Stop(volatile int* depth) { return *depth; }

// Overflows the stack of the thread it runs on. Its name takes a pointer to a
// function twice, the second time through a substitution.
template <typename Count>
[[gnu::noinline]] int Deeper(Count* depth, int (*step)(Count*), int (*again)(Count*)) {
    volatile char frame[512];
    frame[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    if (*depth < 0)
        return step(depth) + again(depth);
    return Deeper(depth, step, again) + frame[0];
}

// Runs body on a thread of the programs whose heap it has broken first, and
// reads back the one report that the crash wrote.
template <typename Body>
platform::EventRecord CrashOnAThreadWithABrokenHeap(const testing_support::TempRoot& root, Body body) {
    EXPECT_EXIT(
        {
            std::thread thread = platform::StartThread([body] {
                BreakTheHeapOfThisThread();
                body();
            });
            thread.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<platform::EventRecord> records = ReadEventRecords(root.EventLog());
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? platform::EventRecord{} : records[0];
}

TEST_F(Reports, AStackOverflowInAThreadIsReportedWithNamesFromItsAlternateStack) {
    SKIP_UNLESS_HANDLED(SIGSEGV);
    const platform::EventRecord record = CrashOnAThreadWithABrokenHeap(m_root, [] {
        volatile int depth = 0;
        Deeper(&depth, &Stop, &Stop);
    });
    EXPECT_TRUE(StartsWith(record.text,
                           "Unhandled Exception\r\n  Code: c00000fd\r\n  Description: "
                           "EXCEPTION_STACK_OVERFLOW\r\n"))
        << record.text;
    // As c++filt prints _ZN12_GLOBAL__N_16DeeperIViEEiPT_PFiS3_ES5_ (and its clones).
    EXPECT_TRUE(std::regex_search(record.text,
                                  std::regex("\r\n    function: int \\(anonymous namespace\\)::Deeper<int "
                                             "volatile>\\(int volatile\\*, int \\(\\*\\)\\(int volatile\\*\\), int "
                                             "\\(\\*\\)\\(int volatile\\*\\)\\)( \\[clone [^\\]]*\\])*  line: ")))
        << record.text;
}

// A fault inside malloc is reported with its code and the names of its callers:
// the C library keeps no frame pointers, but its unwind tables lead out of it.
TEST_F(Reports, ACrashInsideMallocOnAThreadIsReportedWithItsCallersNames) {
    SKIP_UNLESS_HANDLED(SIGSEGV);
    const platform::EventRecord record = CrashOnAThreadWithABrokenHeap(m_root, [] {
        void* block = std::malloc(100);
        asm volatile("" : : "r"(block) : "memory");
    });
    EXPECT_TRUE(StartsWith(record.text,
                           "Unhandled Exception\r\n  Code: c0000005\r\n  Description: "
                           "EXCEPTION_ACCESS_VIOLATION\r\n\r\nCall stack:\r\n"))
        << record.text;
    // The fault in malloc, then the thread's body (the lambda, inlined into the thread's start) that called it.
    EXPECT_TRUE(std::regex_search(
        record.text,
        std::regex("\r\n    function: [^\r]*malloc\r\nModule: [^\r]*\r\n  file: [^\r]*Reports_test\\.cpp\r\n"
                   "    function: [^\r]*ACrashInsideMallocOnAThreadIsReportedWithItsCallersNames_Test::"
                   "TestBody\\(\\)::\\{lambda\\(\\)#1\\}[^\r]*  line: [0-9]+\r\n")))
        << record.text;
}

// The size of the calling thread's alternate signal stack, 0 for none.
std::size_t AlternateStackSize() {
    stack_t own{};
    if (sigaltstack(nullptr, &own) != 0 || (own.ss_flags & SS_DISABLE) != 0)
        return 0;
    return own.ss_size;
}

// Every thread gets one: the main thread from the library's start, and every
// thread started through pthread_create (the programs', a plain std::thread,
// a raw pthread) from the library's pthread_create, or, in an address
// sanitizer build, from the sanitizer runtime.
TEST(AlternateStack, EveryThreadGetsOne) {
    EXPECT_GE(AlternateStackSize(), static_cast<std::size_t>(MINSIGSTKSZ)) << "the main thread";

    std::size_t started = 0;
    platform::StartThread([&] { started = AlternateStackSize(); }).join();
    EXPECT_GE(started, static_cast<std::size_t>(MINSIGSTKSZ)) << "a thread of the programs";

    std::size_t plain = 0;
    std::thread([&] { plain = AlternateStackSize(); }).join();
    EXPECT_GE(plain, static_cast<std::size_t>(MINSIGSTKSZ)) << "a plain std::thread";

    std::size_t raw = 0;
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* size) -> void* {
                      *static_cast<std::size_t*>(size) = AlternateStackSize();
                      return nullptr;
                  },
                  &raw),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_GE(raw, static_cast<std::size_t>(MINSIGSTKSZ)) << "a raw pthread";
}

}  // namespace
