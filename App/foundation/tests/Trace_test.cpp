// Tests of the trace facility: header format, fan-out to sinks, assertion
// lines, sink registration and the level counters.
#include "foundation/Trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/TraceTestSink.h"
#include "platform/Clock.h"

// Declares this file's trace module, so TRACE_INFO lines written here are filed under 98.
// kOwnModule must stay equal to this number, and ModulesAreListedAndNamed expects this name back
// for it.
TRACE_MODULE(98, "TraceTest");

namespace {

using trace_testing::CaptureSink;

// Must match the number given to TRACE_MODULE above, or the sinks below would enable a module that
// this file's lines never use.
constexpr uint32_t kOwnModule = 98;

// Reads the per-module counter directly. The tests below show that it counts the registered sinks
// that have the module enabled.
int32_t Level(uint32_t module) { return trace_detail::g_levels[module].load(); }

// Time is fixed at 2026-03-29 01:30:05 UTC, so headers are predictable.
class TraceTest : public ::testing::Test {
protected:
    // Every expected header in this file starts with the reading of this fixed clock in the zone
    // set below.
    platform::FakeClock m_clock{1774747805};
    platform::ScopedClock m_installed{m_clock};
    // Makes headers independent of the machine's zone. HeaderShowsLocalTime installs its own zone
    // on top of this one.
    platform::ScopedTimeZone m_zone{"UTC"};
};

struct HeaderCase {
    const char* file;
    uint32_t line;
    bool isError;
    const char* expected;
};

TEST_F(TraceTest, HeaderFormats) {
    // The header keeps only the text after the last '/' or '\\' of the path. It pads the line
    // number with zeros to at least four digits and never cuts it: 7 gives ".0007" and 123456
    // gives ".123456". It ends with 'i' or 'e'.
    const HeaderCase cases[] = {
        {"/src/App/foundation/Pump.cpp", 7, false, "**03/29 01:30:05 Pump.cpp.0007i: text\n"},
        {"Pump.cpp", 9999, true, "**03/29 01:30:05 Pump.cpp.9999e: text\n"},
        {"Pump.cpp", 10000, false, "**03/29 01:30:05 Pump.cpp.10000i: text\n"},
        {"Pump.cpp", 123456, true, "**03/29 01:30:05 Pump.cpp.123456e: text\n"},
        {"D:\\Tovra\\App\\studio.cpp", 42, false, "**03/29 01:30:05 studio.cpp.0042i: text\n"},
        {"noslash", 1, false, "**03/29 01:30:05 noslash.0001i: text\n"},
    };
    CaptureSink sink;
    sink.EnableModule(kOwnModule, true);
    sink.Register();
    for (const HeaderCase& c : cases) {
        // TraceHeader returns the header length up to and including ": ". That is why the expected
        // line minus the five characters "text\n" gives the length.
        const int32_t length = TraceHeader(kOwnModule, c.file, c.line, c.isError);
        // The header and this printf together make one line, and the sink receives it as a single
        // Write.
        TracePrintf("%s\n", "text");
        EXPECT_EQ(length, static_cast<int32_t>(std::string(c.expected).size() - 5)) << c.expected;
        ASSERT_FALSE(sink.Lines().empty());
        EXPECT_EQ(sink.Lines().back().text, c.expected);
    }
}

// The same instant reads 03:30:05 in this zone against 01:30:05 in UTC, so the header uses local
// time.
TEST_F(TraceTest, HeaderShowsLocalTime) {
    platform::ScopedTimeZone berlin("Europe/Berlin");
    CaptureSink sink;
    sink.EnableModule(kOwnModule, true);
    sink.Register();
    TRACE_INFO("x\n");
    ASSERT_EQ(sink.Lines().size(), 1u);
    // The first 17 characters are "**", the date and time, and one space.
    EXPECT_EQ(sink.Lines()[0].text.substr(0, 17), "**03/29 03:30:05 ");
}

int g_evaluations = 0;
// Counts how often a trace argument is evaluated, which shows whether a line was formatted at all.
int CountEvaluation() { return ++g_evaluations; }

TEST_F(TraceTest, LinesNobodyWantsAreNotFormatted) {
    g_evaluations = 0;
    // No sink is registered, so neither macro evaluates its arguments.
    TRACE_INFO("%d\n", CountEvaluation());
    TRACE_ERROR("%d\n", CountEvaluation());
    EXPECT_EQ(g_evaluations, 0);

    CaptureSink sink;  // registered, but wants nothing
    sink.Register();
    // The sink is registered but has module 98 off, so the arguments are still not evaluated.
    TRACE_INFO("%d\n", CountEvaluation());
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_TRUE(sink.Lines().empty());
}

TEST_F(TraceTest, LinesReachOnlySinksThatWantTheirModule) {
    CaptureSink wantsOwn;
    CaptureSink wantsErrors;
    CaptureSink wantsNothing;
    wantsOwn.EnableModule(kOwnModule, true);
    wantsErrors.EnableModule(kTraceErrorModule, true);
    wantsOwn.Register();
    wantsErrors.Register();
    wantsNothing.Register();

    TRACE_INFO("info %d\n", 1);
    // The error line is filed under kTraceErrorModule, not under this file's module. Only
    // wantsErrors receives it.
    TRACE_ERROR("error %d\n", 2);

    ASSERT_EQ(wantsOwn.Lines().size(), 1u);
    EXPECT_EQ(wantsOwn.Lines()[0].module, kOwnModule);
    EXPECT_NE(wantsOwn.Lines()[0].text.find("i: info 1\n"), std::string::npos);
    ASSERT_EQ(wantsErrors.Lines().size(), 1u);
    EXPECT_EQ(wantsErrors.Lines()[0].module, kTraceErrorModule);
    EXPECT_NE(wantsErrors.Lines()[0].text.find("e: error 2\n"), std::string::npos);
    EXPECT_TRUE(wantsNothing.Lines().empty());
}

TEST_F(TraceTest, AssertionLineReachesEverySinkAndExecutionGoesOn) {
    CaptureSink wantsOwn;
    CaptureSink wantsNothing;
    wantsOwn.EnableModule(kOwnModule, true);
    wantsOwn.Register();
    wantsNothing.Register();

    bool continued = false;
    // Holds the number of the TRACE_ASSERT on the next line. Moving the two apart breaks the
    // expected header.
    const uint32_t assertLine = __LINE__ + 1;
    TRACE_ASSERT(1 + 1 == 3);
    // Reached only because a failed TRACE_ASSERT writes its line and returns.
    continued = true;
    // A true condition writes nothing, so each sink ends with exactly one line.
    TRACE_ASSERT(1 + 1 == 2);

    EXPECT_TRUE(continued);
    char expected[64];
    // "%4.4u" pads the line number to four digits, as the header does.
    std::snprintf(expected, sizeof expected, "Trace_test.cpp.%4.4ue: Assert failed!\n", assertLine);
    for (const CaptureSink* sink : {&wantsOwn, &wantsNothing}) {
        ASSERT_EQ(sink->Lines().size(), 1u);
        EXPECT_EQ(sink->Lines()[0].module, kTraceAssertModule);
        EXPECT_EQ(sink->Lines()[0].text, std::string("**03/29 01:30:05 ") + expected);
    }
}

TEST_F(TraceTest, OutOfRangeModulesWriteTheAssertionLine) {
    CaptureSink sink;
    sink.Register();
    // kTraceModuleCount is one past the last module. Each of the three calls here writes one
    // assertion line, which is the count checked below.
    EXPECT_FALSE(TraceEnabled(kTraceModuleCount));
    EXPECT_FALSE(sink.IsModuleEnabled(kTraceModuleCount));
    sink.EnableModule(kTraceModuleCount, true);
    const auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_NE(line.text.find("Assert failed!\n"), std::string::npos);
}

TEST_F(TraceTest, SinksAreCalledMostRecentFirst) {
    // Records only the order of Write calls, by name, into the shared vector.
    struct OrderSink final : CTraceSink {
        OrderSink(std::string name, std::vector<std::string>& order)
            : CTraceSink(kTraceModuleCount), m_name(std::move(name)), m_order(order) {}
        ~OrderSink() override { Unregister(); }
        void Write(uint32_t, const char*) override { m_order.push_back(m_name); }
        std::string m_name;
        std::vector<std::string>& m_order;
    };
    std::vector<std::string> order;
    OrderSink first("first", order);
    OrderSink second("second", order);
    OrderSink third("third", order);
    first.Register();
    second.Register();
    third.Register();
    second.Unregister();  // from the middle of the list
    // Assertion lines reach every registered sink, so the call order shows without any module
    // enabled: newest first, and the removed one is skipped.
    TRACE_ASSERT(false);
    EXPECT_EQ(order, (std::vector<std::string>{"third", "first"}));
}

TEST_F(TraceTest, RegistrationIsIdempotent) {
    CaptureSink sink;
    sink.EnableModule(kOwnModule, true);
    sink.Register();
    // A second Register leaves the counter at 1, so the line is delivered only once.
    sink.Register();
    EXPECT_EQ(Level(kOwnModule), 1);
    TRACE_INFO("once\n");
    EXPECT_EQ(sink.Lines().size(), 1u);

    sink.Unregister();
    // A second Unregister leaves the counter at 0 rather than taking it below.
    sink.Unregister();
    EXPECT_EQ(Level(kOwnModule), 0);
    EXPECT_FALSE(TraceEnabled(kOwnModule));
    TRACE_INFO("not delivered\n");
    EXPECT_EQ(sink.Lines().size(), 1u);
}

TEST_F(TraceTest, CountersFollowTheSinks) {
    CaptureSink first;
    CaptureSink second;
    first.EnableModule(5, true);
    // Enabling a module counts only once the sink is registered.
    EXPECT_EQ(Level(5), 0);  // not registered yet
    second.EnableModule(5, true);
    first.Register();
    second.Register();
    EXPECT_EQ(Level(5), 2);

    first.EnableModule(5, true);  // already on: no change
    EXPECT_EQ(Level(5), 2);
    // Module 5 is still on, because second keeps the counter at 1.
    first.Unregister();
    EXPECT_TRUE(TraceEnabled(5));
    second.EnableModule(5, false);
    EXPECT_FALSE(TraceEnabled(5));
    // Disabling again does not take the counter below zero.
    second.EnableModule(5, false);
    EXPECT_EQ(Level(5), 0);
    {
        // The destructor unregisters, so leaving the block takes the counter back to 0.
        CaptureSink destroyedRegistered;
        destroyedRegistered.EnableModule(5, true);
        destroyedRegistered.Register();
        EXPECT_EQ(Level(5), 1);
    }
    EXPECT_EQ(Level(5), 0);
}

TEST_F(TraceTest, CounterStopsAt256Sinks) {
    std::vector<std::unique_ptr<CaptureSink>> sinks;
    // The 257th sink passes the cap of 256. That writes an assertion line, which reaches every
    // registered sink, the first one included.
    for (int i = 0; i < 257; ++i) {
        sinks.push_back(std::make_unique<CaptureSink>());
        sinks.back()->EnableModule(6, true);
        sinks.back()->Register();
    }
    EXPECT_EQ(Level(6), 256);
    EXPECT_NE(sinks.front()->Lines().back().text.find("Assert failed!"), std::string::npos);
    sinks.clear();
    // Destroying all 257 sinks brings the counter back to 0, not below it.
    EXPECT_EQ(Level(6), 0);
}

TEST_F(TraceTest, LongLinesAreCutToTheBuffer) {
    CaptureSink sink;
    sink.EnableModule(kOwnModule, true);
    sink.Register();
    // Longer than the line buffer, so the line is cut to kTraceLineSize - 1 characters and still
    // ends with '\n'.
    const std::string longText(3000, 'x');
    TRACE_INFO("%s\n", longText.c_str());
    const auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0].text;
    EXPECT_EQ(line.size(), kTraceLineSize - 1);
    EXPECT_EQ(line.back(), '\n');
}

TEST(TraceModuleTest, ModulesAreListedAndNamed) {
    EXPECT_STREQ(TraceGetModuleName(0), "All error log");
    EXPECT_STREQ(TraceGetModuleName(47), "Trace");
    EXPECT_STREQ(TraceGetModuleName(kOwnModule), "TraceTest");
    // No module has number 95, so its name is null.
    EXPECT_EQ(TraceGetModuleName(95), nullptr);

    // Modules are never unlinked, so this one must live as long as the list.
    static CTraceModule later(97, "Later");
    // A newly built module goes to the head of the list.
    EXPECT_EQ(TraceGetFirstModule(), &later);
    EXPECT_STREQ(TraceGetModuleName(97), "Later");
    int count = 0;
    bool sawOwn = false;
    for (const CTraceModule* module = TraceGetFirstModule(); module; module = TraceGetNextModule(module)) {
        ++count;
        sawOwn = sawOwn || module->Number() == kOwnModule;
    }
    EXPECT_TRUE(sawOwn);
    // Modules 0, 47, 98 and 97 are all present, so at least four are listed.
    EXPECT_GE(count, 4);
    EXPECT_EQ(TraceGetNextModule(nullptr), nullptr);
}

// Threads switch modules on and off in their own sinks and trace at the same
// time: no counter update is lost and no line is torn.
TEST_F(TraceTest, CountersAndLinesHoldUnderThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    CaptureSink reader;
    reader.EnableModule(kOwnModule, true);
    // The reader enables only module 98, which is the module of every TRACE_INFO line the threads
    // write. It must therefore receive 8 × 500 = 4000 lines.
    reader.Register();
    std::vector<std::unique_ptr<CaptureSink>> sinks;
    for (int i = 0; i < kThreads; ++i) {
        sinks.push_back(std::make_unique<CaptureSink>());
        // The per-thread sinks start with no module on. Each thread toggles module 7 only on its
        // own sink.
        sinks.back()->Register();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CaptureSink& own = *sinks[t];
            for (int round = 0; round < kRounds; ++round) {
                // Switches on each round, then switches off on odd rounds. Round 499 is odd, so
                // every thread ends with module 7 off, and the counter returns to 0 only if no
                // update is lost.
                own.EnableModule(7, true);
                TRACE_INFO("thread %d round %d end\n", t, round);
                own.EnableModule(7, round % 2 == 0);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Every thread ends with round kRounds - 1 (odd), so module 7 is off.
    EXPECT_EQ(Level(7), 0);
    const auto lines = reader.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRounds));
    for (const auto& line : lines) {
        // rfind at position 0 tests the prefix. A torn or mixed line would fail either this check
        // or the "end\n" suffix check.
        ASSERT_EQ(line.text.rfind("**03/29 01:30:05 Trace_test.cpp.", 0), 0u) << line.text;
        ASSERT_EQ(line.text.substr(line.text.size() - 4), "end\n") << line.text;
    }
}

}  // namespace
