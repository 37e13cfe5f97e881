// Connections past the console service's limit, opened again as fast as they are closed: the log
// gets one line for their address, not one per connection.
#include "directors/ap/APServer.h"

#include "directors/ap/tests/APConsole.h"
#include "foundation/OutsideInputLine.h"
#include "testing/LogFlood.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace ap_test;

namespace {

class APServerLogFloodTest : public APServerFixture {};

TEST_F(APServerLogFloodTest, ConnectionsPastTheLimitAreOneLineForTheirAddress) {
    StartServer(SAPClientOptions{}, 2);
    // Both places taken by consoles that logged in (one at a time: before log-in, an address
    // holds at most half of them).
    Console first(port);
    ASSERT_EQ(first.LogIn(), 1);
    Console second(port);
    ASSERT_EQ(second.LogIn(), 1);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace({kTraceErrorModule});
    // 2 connections refused and reopened as fast as they close.
    EXPECT_TRUE(testing_support::FloodWithConnections(kLoopback + 1, port, 2));
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "APServer: 2 connections already; closing the new one");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u);
}

}  // namespace
