// The remote simulated lines of a configuration without boards are network lines of the hub: the
// operator console's line table and call counters list them.
#include "tools/corvane/tests/CorvaneRig.h"

#include "TelnetServer/tests/ConsoleClient.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane_test;

// Runs the command on the console and returns its answer, up to the next prompt.
std::string Ask(ConsoleClient& console, const std::string& command) {
    (void)console.Take();
    if (!console.Send(command + "\r") || !console.WaitFor("\r\n>"))
        return "(no answer) " + console.Received();
    return console.Take();
}

TEST(SimLinesOnConsoleTest, AllStatAndCallsListTheConfiguredSimulatedLines) {
    CorvaneRig rig;
    rig.Seed();
    WriteFile(rig.Root() / "hub.cfg", "H,1\nB,7000\nA,8100\nS,Studio1,,2,{S301,S302}\nP,301\nP,302\n");
    rig.Start(rig.Root() / "hub.cfg");
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    ConsoleClient console(rig.Ports().telnet);
    ASSERT_TRUE(console.IsConnected());
    ASSERT_TRUE(console.WaitFor("\r\n>")) << console.Received();

    const std::string table = Ask(console, "allstat");
    EXPECT_EQ(table.find("No lines found!"), std::string::npos) << table;
    EXPECT_NE(table.find("line  2 :       idle =|= line  1 :       idle =|="), std::string::npos) << table;
    const std::string counters = Ask(console, "calls");
    EXPECT_EQ(counters.find("No lines found!"), std::string::npos) << counters;
    EXPECT_NE(counters.find("\n 0 "), std::string::npos) << counters;
    EXPECT_NE(counters.find("\n 1 "), std::string::npos) << counters;
    EXPECT_EQ(counters.find("\n 2 "), std::string::npos) << "two lines, no more: " << counters;
    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
}

}  // namespace
