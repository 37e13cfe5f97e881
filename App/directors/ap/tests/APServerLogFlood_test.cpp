// Connections past the console service's limit, opened again as fast as they are closed: the log
// gets one line of information for their address, not one per connection, and no error line (a
// full service is nothing an operator must act on).
#include "directors/ap/APServer.h"

#include "directors/ap/tests/APConsole.h"
#include "foundation/OutsideInputLine.h"
#include "testing/LogFlood.h"
#include "testing/PlaceHolders.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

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
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    testing_support::TraceCapture errors({kTraceErrorModule});
    // 2 connections refused and reopened as fast as they close.
    EXPECT_TRUE(testing_support::FloodWithConnections(kLoopback + 1, port, 2));
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "APServer: 2 connections already; closing the new one");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u);
    EXPECT_EQ(errors.Count("connections already"), 0);
}

TEST_F(APServerLogFloodTest, ConnectionsDisplacedOverAndOverAreALineForEachAddress) {
    StartServer(SAPClientOptions{}, 2);
    // 40 addresses with one silent connection each, opened again as fast as they close: waiting
    // while the two places are freshly taken, displacing their holders once they are not, a fresh
    // turn after a fresh turn.
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < 40; ++i)
        addresses.push_back(kLoopback + 1 + i);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    {
        const testing_support::PlaceHolders flood(port, addresses, 1);
        EXPECT_TRUE(trace.AwaitCount("has not logged in; a new connection from", 4)) << "both places gave way twice";
    }
    const std::vector<std::string> lines = trace.Lines();
    const size_t bytes = std::accumulate(lines.begin(), lines.end(), size_t{0},
                                         [](size_t sum, const std::string& line) { return sum + line.size(); });
    RecordProperty("TraceBytes", std::to_string(bytes));
    const int displaced = trace.Count("has not logged in; a new connection from");
    EXPECT_GT(displaced, 0);
    EXPECT_LE(displaced, static_cast<int>(COutsideInputLine::kMostSources) + 1);
    EXPECT_LT(bytes, 10000u);
}

}  // namespace
