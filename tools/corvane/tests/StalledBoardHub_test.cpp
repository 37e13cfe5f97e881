// Three hubs as one system (see HubsRig.h). Hub 1, with the board, stalls (its process stopped, as
// a paused machine or a hanging disk would hold it) right after a call rings in both studios, and
// Studio2's producer presses the ringing line while hub 1 stands. However long the stall and
// whenever the press, the call is never left connected with no studio owning it. It ends one of
// three ways, each shown to hold by what the studios can do with the call afterwards:
// - offered: hub 1 refused the accept (it waited in hub 1's socket past its asker's give-up, or
//   it answers a ring hub 1 withdrew from Studio2 because the ring's answer never reached it): the
//   far end is not connected, both studios show the call ringing, and Studio3 takes and airs it;
// - owned by the studio that pressed: hub 1 carried the accept out in time, Studio2 holds the call
//   (SPEAKER) and keeps it, Studio3 shows it used elsewhere, and Studio2's drop ends it;
// - held for both studios: hub 1 carried the accept out but its answer never reached Studio2 (hub
//   2 had given up), so the call is held for every studio of its number, and Studio2 takes it.
// A stall that the hubs ride out needs no operator: whichever way the call ends, no hub writes an
// error-level line.
//
// The table: stalls of 1, 1.5 and 2 s, each with the press 0.2, 0.5 and 0.8 s into the stall. The
// gate runs the stall of 1 s pressed at 0.8 s (the press read fresh as hub 1 comes back, while the
// ring's answer hub 1 waited for may be lost); the other cases are disabled and run when asked:
//   corvane_lib_tests --gtest_also_run_disabled_tests --gtest_filter='*StalledBoardHub*'
// Each run prints the way the call ended ("ended: offered", "ended: owned", "ended: held").
#include "tools/corvane/tests/HubsCall.h"

#include "objects/rudp/RudpRetries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 93;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// After the press, what hub 1 was told and told others has landed: the accept's tries have ended
// (answered or given up) and the notices that followed it have had a retry table of their own.
constexpr auto kSettled = std::chrono::milliseconds(2 * kRudpDefaultTotalMs + 1000);
// The press console prints the line's changes for that long after the press.
constexpr int kWatchSeconds = 3;

struct StallCase {
    int stallMs;
    int pressAtMs;
};

void PrintTo(const StallCase& stall, std::ostream* out) {
    *out << "stalled " << stall.stallMs << " ms, pressed at " << stall.pressAtMs << " ms";
}

std::string CaseName(const ::testing::TestParamInfo<StallCase>& info) {
    return "Stalled" + std::to_string(info.param.stallMs) + "msPressedAt" + std::to_string(info.param.pressAtMs) + "ms";
}

// The last state of the line among what the console printed; IDLE when it printed none (an
// update lists only the lines in use).
std::string LastState(const std::string& printed, const std::string& line) {
    const std::regex shown("line=" + line + " state=(\\w+) ");
    std::string state = "IDLE";
    for (std::sregex_iterator it(printed.begin(), printed.end(), shown), end; it != end; ++it)
        state = (*it)[1].str();
    return state;
}

// The state the producer of the studio sees of the line now, through a console of its own.
std::string StateAt(HubsRig& rig, int studioHub, const std::string& line) {
    return LastState(rig.Producer(studioHub, "update \"watch 1 0\""), line);
}

// The state the console's producer sees of the line now: the console asks for every line's state
// and reads what comes for the second it watches.
std::string StateSeen(testing_support::ChildProcess& console, const std::string& line) {
    if (!console.Send("update") || !console.Send("watch 1 0"))
        return "<closed>";
    if (console
            .WaitForLine([](const std::string& text) { return text.find("PostUpdateAll") != std::string::npos; },
                         kStartBound)
            .empty())
        return "<no update>";
    std::string printed;
    for (std::string text = console.ReadLine(std::chrono::milliseconds(1500));
         text != testing_support::ChildProcess::kTimedOut && text != testing_support::ChildProcess::kEnded;
         text = console.ReadLine(std::chrono::milliseconds(1500)))
        printed += text + "\n";
    return LastState(printed, line);
}

class StalledBoardHubTest : public HubsTest, public ::testing::WithParamInterface<StallCase> {
protected:
    StalledBoardHubTest() : HubsTest(3, kSubnet) {}
};

TEST_P(StalledBoardHubTest, ACallPressedWhileTheBoardHubStandsIsNeverLeftConnectedWithNoStudioOwningIt) {
    const StallCase& stall = GetParam();
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    m_rig.Start(kStudio3);
    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());
    // Studio2's producer, ready to press before hub 1 stalls.
    const std::unique_ptr<testing_support::ChildProcess> producer = m_rig.Talent(kStudio2);
    ASSERT_TRUE(producer);
    ASSERT_TRUE(producer->Send("join Studio2") && producer->Send("producer Prod2"));
    ASSERT_TRUE(ConsoleSees(*producer, line, "RINGING")) << producer->Transcript();

    m_rig.Hub(0).Hub().Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(stall.pressAtMs));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(producer->Send("line " + line + " 0") && producer->Send("watch " + std::to_string(kWatchSeconds)));
    std::this_thread::sleep_for(std::chrono::milliseconds(stall.stallMs - stall.pressAtMs));
    m_rig.Hub(0).Hub().Signal(SIGCONT);
    std::this_thread::sleep_until(pressed + std::max<std::chrono::steady_clock::duration>(
                                                kSettled, std::chrono::milliseconds(stall.stallMs - stall.pressAtMs) +
                                                              std::chrono::milliseconds(kRudpDefaultTotalMs)));

    const std::string atStudio2 = StateSeen(*producer, line);
    const std::string atStudio3 = StateAt(m_rig, kStudio3, line);
    const std::string farEnd = m_rig.Simnet("status");
    const bool connected = farEnd.find("incoming-connected") != std::string::npos;
    const std::string seen = "Studio2 shows " + atStudio2 + ", Studio3 shows " + atStudio3 + ", the far end is " +
                             (connected ? "connected" : "not connected") + "\nthe press console:\n" +
                             producer->Transcript() + "\n" + farEnd;
    if (!connected && atStudio2 == "RINGING" && atStudio3 == "RINGING") {
        std::cout << "ended: offered\n";
        ASSERT_TRUE(AirCall(m_rig, kStudio3, line)) << m_rig.Logs();
        EXPECT_EQ(line, m_rig.StudioShows(kStudio2, "USED_ELSEWHERE", std::chrono::seconds(10))) << m_rig.Logs();
        EXPECT_TRUE(DropCall(m_rig, kStudio3, line)) << m_rig.Logs();
    } else if (connected && atStudio2 == "SPEAKER" && atStudio3 == "USED_ELSEWHERE") {
        std::cout << "ended: owned\n";
        ASSERT_TRUE(producer->Send("drop 0"));
        EXPECT_TRUE(m_rig.FarEndShows("bchan 1: idle")) << seen << m_rig.Simnet("status") << m_rig.Logs();
    } else if (connected && atStudio2 == "HOLD" && atStudio3 == "HOLD") {
        std::cout << "ended: held\n";
        ASSERT_TRUE(producer->Send("line " + line + " 0"));
        EXPECT_TRUE(ConsoleSees(*producer, line, "SPEAKER")) << producer->Transcript() << m_rig.Logs();
        EXPECT_EQ(line, m_rig.StudioShows(kStudio3, "USED_ELSEWHERE", std::chrono::seconds(10))) << m_rig.Logs();
        ASSERT_TRUE(producer->Send("drop 0"));
        EXPECT_TRUE(m_rig.FarEndShows("bchan 1: idle")) << m_rig.Simnet("status") << m_rig.Logs();
    } else {
        ADD_FAILURE() << "the call is neither offered, nor Studio2's, nor held for both studios: " << seen
                      << m_rig.Logs();
    }
    producer->CloseInput();
    EXPECT_EQ(0, producer->Finish(kStartBound)) << producer->Transcript();
    ExpectNoErrorLine(m_rig, "the stall of the board's hub, the press during it and the call after it");
}

// The gate's case; the others are disabled (see the top).
INSTANTIATE_TEST_SUITE_P(Stalls, StalledBoardHubTest, ::testing::Values(StallCase{1000, 800}), CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Stalls, StalledBoardHubTest,
                         ::testing::Values(StallCase{1000, 200}, StallCase{1000, 500}, StallCase{1500, 200},
                                           StallCase{1500, 500}, StallCase{1500, 800}, StallCase{2000, 200},
                                           StallCase{2000, 500}, StallCase{2000, 800}),
                         CaseName);

}  // namespace
