// A stack overflow on the hub's main thread, the thread that corvane's main thread starts to run
// the hub, is reported like any crash: its report, with code c00000fd and the hub's start-up on
// the call stack, is in the event log. A library preloaded into the hub makes the overflow.
#include "tools/corvane/tests/CorvaneRig.h"

#include "platform/EventLog.h"
#include "reporter/CrashHandlers.h"
#include "testing/EventLogRecords.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace corvane_test;

TEST(HubCrashTest, AStackOverflowOnTheHubsMainThreadIsReported) {
    if (!quibb::HandlesSignal(SIGSEGV))
        GTEST_SKIP() << "the sanitizer runtime handles this signal in this build, not the library";
    CorvaneRig hub;
    hub.Seed();
    const std::filesystem::path eventLog = hub.Root() / "crash-eventlog.log";
    testing_support::ChildSetup setup;
    setup.environment = {{"LD_PRELOAD", TOVRA_OVERFLOW_HUB_THREAD}, {"TOVRA_EVENTLOG", eventLog.string()}};
    hub.Start(kDemo / "corvane.cfg", {}, setup);
    // The hub ends before it has started: its output ends without the start-up's last line.
    EXPECT_FALSE(hub.WaitUntilStarted());

    const std::vector<platform::EventRecord> records = testing_support::ReadEventRecords(eventLog);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0u, records[0].text.rfind("Unhandled Exception\r\n  Code: c00000fd\r\n  Description: "
                                        "EXCEPTION_STACK_OVERFLOW\r\n",
                                        0))
        << records[0].text;
    EXPECT_NE(std::string::npos, records[0].text.find("    function: HubMainThread(CHubStartParams*)"))
        << records[0].text;
}

}  // namespace
