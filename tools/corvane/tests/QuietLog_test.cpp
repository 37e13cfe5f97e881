// What an operator sees of a healthy hub: the demonstration hub started, left idle for a minute,
// its board's D-channel taken down and brought up again, a call rung, screened, aired and dropped
// from the consoles, idle again and stopped with SIGTERM writes no error-level line from its first
// line to its last, and its last line says that it stopped.
#include "tools/corvane/tests/CorvaneRig.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

using namespace corvane_test;

// The line of the studio that rings for 5550100, as the producer's console sees it; empty when
// no line rings within the bound.
std::string RingingLine(const HubPorts& ports) {
    static const std::regex ringing(R"(line=(\d+) state=RINGING caller=5550100 )");
    for (int attempt = 0; attempt < 60; ++attempt) {
        const std::string seen = Producer(ports, "update \"watch 1 0\"");
        std::smatch found;
        if (std::regex_search(seen, found, ringing))
            return found[1];
    }
    return {};
}

// Whether the producer's console comes to show a usable (idle) line, or none, as `usable` asks:
// the lines follow the board's D-channel once the hub has counted them again.
bool ProducerSeesUsableLines(const HubPorts& ports, bool usable) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        const std::string seen = Producer(ports, "update \"watch 1 0\"");
        if (seen.find("PostUpdateAll") != std::string::npos &&
            (seen.find(" state=IDLE ") != std::string::npos) == usable)
            return true;
    }
    return false;
}

TEST(QuietLogTest, AHealthyHubWritesNoErrorLineFromStartThroughACallToStop) {
    CorvaneRig rig;
    rig.Seed();
    rig.Start(kDemo / "corvane.cfg");
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    // The idle time whose timers (advertisement, free-line counts, ring searches, the reminders
    // of what is counted once a minute) must stay quiet.
    std::this_thread::sleep_for(std::chrono::seconds(65));
    // A D-channel that goes down takes the lines out of service for a while; nobody must act.
    ASSERT_EQ(0u, Simnet(rig.Ports(), "dchannel --port 0 --state 0").rfind("ok", 0));
    EXPECT_TRUE(ProducerSeesUsableLines(rig.Ports(), false)) << rig.Transcript();
    ASSERT_EQ(0u, Simnet(rig.Ports(), "dchannel --port 0 --state 2").rfind("ok", 0));
    EXPECT_TRUE(ProducerSeesUsableLines(rig.Ports(), true)) << rig.Transcript();

    ASSERT_EQ(0u, Simnet(rig.Ports(), "ring --port 0 --called 201 --calling 5550100").rfind("ok", 0));
    const std::string line = RingingLine(rig.Ports());
    ASSERT_FALSE(line.empty()) << rig.Transcript();
    const std::string answered = Producer(rig.Ports(), "\"line " + line + " 0\" \"watch 1 0\"");
    EXPECT_NE(std::string::npos, answered.find("line=" + line + " state=SPEAKER")) << answered;
    const std::string held = Producer(rig.Ports(), "\"hold -1\" \"watch 1 0\"");
    EXPECT_NE(std::string::npos, held.find("line=" + line + " state=READY_NEXT")) << held;
    testing_support::ChildProcess talent(
        {kBin + "/apcli", "--port", std::to_string(rig.Ports().ap), "connect", "demo", "demo"});
    ASSERT_TRUE(talent.Send("join Studio1"));
    ASSERT_TRUE(talent.Send("talent"));
    ASSERT_TRUE(talent.Send("line " + line + " 0"));
    EXPECT_TRUE(ConsoleSees(talent, line, "ON_AIR")) << talent.Transcript() << rig.Transcript();
    ASSERT_TRUE(talent.Send("drop 0"));
    EXPECT_TRUE(ConsoleSees(talent, line, "IDLE")) << talent.Transcript();
    talent.CloseInput();
    EXPECT_EQ(0, talent.Finish(kStartBound)) << talent.Transcript();

    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_EQ(0, rig.Stop()) << rig.Transcript();
    const std::vector<std::string> errors = rig.ErrorLines();
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors) << "\n" << rig.Transcript();
    ASSERT_FALSE(rig.Hub().Lines().empty());
    EXPECT_EQ("corvane stopped", rig.Hub().Lines().back()) << rig.Transcript();
}

}  // namespace
