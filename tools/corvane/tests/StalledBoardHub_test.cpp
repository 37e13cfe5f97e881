// Three hubs as one system (see HubsRig.h). Hub 1, with the board, stalls (its process stopped, as
// a paused machine or a hanging disk would hold it) right after a call rings in both studios, and
// Studio2's producer presses the ringing line while hub 1 stands. However long the stall and
// whenever the press, no caller is left connected that no studio owns, and no studio is left idle
// while the call rings. It ends one of three ways, each shown to hold by acting on it:
// - refused and offered again: hub 1 did not carry the accept out (it waited in hub 1's socket
//   past its asker's give-up and was refused as late, or it answered a ring hub 1 withdrew from
//   Studio2 because the ring's answer never reached it): the far end is not connected, both
//   studios show the call ringing, and Studio2's producer, pressing again, takes it;
// - owned: hub 1 carried the accept out in time, Studio2 holds the call (SPEAKER), Studio3 shows
//   it used elsewhere, and Studio2's drop ends it;
// - owned after a late accept: hub 1 carried the accept out after its asker gave up (Studio2 saw
//   "Accept failed"); hub 1's state is the truth, and the connect it tells Studio2 makes the call
//   Studio2's own, held (HOLD), while Studio3 shows it used elsewhere; Studio2's producer takes it
//   to the speaker and drops it.
// A late accept comes of a request whose first tries were lost on the way: the first copy to reach
// hub 1 is younger than the request, and read before it counts as late, after its asker gave up.
// So a case may also cut hub 1 off the network from the start of the stall until some time after
// the press.
// A stall that the hubs ride out needs no operator: whichever way the call ends, no hub writes an
// error-level line.
//
// The table: stalls of 1, 1.5 and 2 s, each with the press 0.2, 0.5 and 0.8 s into the stall. A
// console on a busy machine may bring the press to Studio2's hub late, so hub 1 stands, beyond the
// stall, until the rest of the stall after the press has passed since Studio2's hub acted on it:
// the accept waits in hub 1 for that rest, however slow the console. The gate runs two cases whose
// ending is known: a stall of 1.5 s pressed at 0.2 s (the accept waits
// 1.3 s and is refused as late), and a stall of 2 s pressed at 0.5 s with hub 1 cut off until
// 0.625 s after the press (the three first tries are lost, the fourth waits 0.75 s and is carried
// out after its asker gave up). The table's cases are disabled and run when asked:
//   corvane_lib_tests --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Stalls/*StalledBoardHub*'
// Each run prints the way the call ended ("ended: refused and offered again", "ended: owned",
// "ended: owned after a late accept").
#include "tools/corvane/tests/HubsCall.h"

#include "objects/rudp/RudpRetries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace corvane_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSubnet = 93;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// After the press, what hub 1 was told and told others has landed: the accept's tries have ended
// (answered or given up) and the notices that followed it have had a retry table of their own.
constexpr auto kSettled = milliseconds(2 * kRudpDefaultTotalMs + 1000);
// The press console prints the line's changes for that long after the press.
constexpr int kWatchSeconds = 3;
// What Studio2's hub traces (its studio module on) as it acts on a press of the ringing line,
// right before it sends the accept.
const char* const kPressTaken = "LINE_STATE_RINGING!";
const std::vector<std::string> kStudioTrace = {"--trace", "42"};

enum class Ending { RefusedAndOfferedAgain, Owned, OwnedAfterALateAccept };

const char* NameOf(Ending ending) {
    switch (ending) {
    case Ending::RefusedAndOfferedAgain:
        return "refused and offered again";
    case Ending::Owned:
        return "owned";
    case Ending::OwnedAfterALateAccept:
        return "owned after a late accept";
    }
    return "?";
}

struct StallCase {
    int stallMs;
    int pressAtMs;
    // How long after the press hub 1, cut off from the start of the stall, is joined again; 0
    // when it is never cut off.
    int cutUntilMs;
    // The ending the case must have; none where the timing of the machine decides.
    std::optional<Ending> expected;
};

void PrintTo(const StallCase& stall, std::ostream* out) {
    *out << "stalled " << stall.stallMs << " ms, pressed at " << stall.pressAtMs << " ms";
    if (stall.cutUntilMs > 0)
        *out << ", cut off until " << stall.cutUntilMs << " ms after the press";
}

std::string CaseName(const ::testing::TestParamInfo<StallCase>& info) {
    const StallCase& stall = info.param;
    std::string name = "Stalled" + std::to_string(stall.stallMs) + "msPressedAt" + std::to_string(stall.pressAtMs) +
                       "ms";
    if (stall.cutUntilMs > 0)
        name += "CutOffUntil" + std::to_string(stall.cutUntilMs) + "msAfter";
    return name;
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
    for (std::string text = console.ReadLine(milliseconds(1500));
         text != testing_support::ChildProcess::kTimedOut && text != testing_support::ChildProcess::kEnded;
         text = console.ReadLine(milliseconds(1500)))
        printed += text + "\n";
    return LastState(printed, line);
}

// What the studios and the far end show once hub 1 is back and what it did has landed.
struct Seen {
    std::string atStudio2;
    std::string atStudio3;
    bool connected = false;

    // The ending this is, or none: a caller connected that no studio owns, a studio idle while the
    // call rings, or anything else.
    std::optional<Ending> EndingOf() const {
        if (!connected && atStudio2 == "RINGING" && atStudio3 == "RINGING")
            return Ending::RefusedAndOfferedAgain;
        if (connected && atStudio2 == "SPEAKER" && atStudio3 == "USED_ELSEWHERE")
            return Ending::Owned;
        if (connected && atStudio2 == "HOLD" && atStudio3 == "USED_ELSEWHERE")
            return Ending::OwnedAfterALateAccept;
        return std::nullopt;
    }
};

class StalledBoardHubTest : public HubsTest, public ::testing::WithParamInterface<StallCase> {
protected:
    StalledBoardHubTest() : HubsTest(3, kSubnet) {}

    // Hub 1 stands while Studio2's producer presses the line, and for the rest of the case's stall
    // after Studio2's hub has acted on the press (its accept went out then), however long the
    // console took to bring it; hub 1 is also cut off until the time after the press the case
    // gives. Returns once what followed has landed.
    void StallAndPress(testing_support::ChildProcess& producer, const std::string& line) {
        const StallCase& stall = GetParam();
        const Clock::time_point stopped = Clock::now();
        m_rig.Hub(0).Hub().Signal(SIGSTOP);
        if (stall.cutUntilMs > 0) {
            ASSERT_TRUE(m_rig.CutOff(0, true));
        }
        std::this_thread::sleep_until(stopped + milliseconds(stall.pressAtMs));
        ASSERT_TRUE(producer.Send("line " + line + " 0") && producer.Send("watch " + std::to_string(kWatchSeconds)));
        ASSERT_FALSE(m_rig.Hub(kStudio2).WaitFor(kPressTaken).empty()) << "Studio2's hub never took the press";
        const Clock::time_point asked = Clock::now();
        if (stall.cutUntilMs > 0) {
            std::this_thread::sleep_until(asked + milliseconds(stall.cutUntilMs));
            ASSERT_TRUE(m_rig.CutOff(0, false));
        }
        std::this_thread::sleep_until(
            std::max(stopped + milliseconds(stall.stallMs), asked + milliseconds(stall.stallMs - stall.pressAtMs)));
        m_rig.Hub(0).Hub().Signal(SIGCONT);
        std::this_thread::sleep_until(std::max(asked + kSettled, Clock::now() + milliseconds(kRudpDefaultTotalMs)));
    }

    Seen Look(testing_support::ChildProcess& producer, const std::string& line) {
        Seen seen;
        seen.atStudio2 = StateSeen(producer, line);
        seen.atStudio3 = StateAt(m_rig, kStudio3, line);
        seen.connected = m_rig.Simnet("status").find("incoming-connected") != std::string::npos;
        return seen;
    }

    // Each ending is shown to hold by what Studio2's producer can do with the call: take the call
    // offered again, or, owning it, drop it (after taking a held call to the speaker).
    void ActOn(Ending ending, testing_support::ChildProcess& producer, const std::string& line) {
        if (ending != Ending::Owned) {
            ASSERT_TRUE(producer.Send("line " + line + " 0"));
            ASSERT_TRUE(ConsoleSees(producer, line, "SPEAKER")) << producer.Transcript() << m_rig.Logs();
        }
        if (ending == Ending::RefusedAndOfferedAgain) {
            EXPECT_TRUE(m_rig.FarEndShows("incoming-connected")) << m_rig.Simnet("status");
            EXPECT_EQ(line, m_rig.StudioShows(kStudio3, "USED_ELSEWHERE", std::chrono::seconds(10))) << m_rig.Logs();
        }
        ASSERT_TRUE(producer.Send("drop 0"));
        EXPECT_TRUE(m_rig.FarEndShows("bchan 1: idle")) << m_rig.Simnet("status") << m_rig.Logs();
    }
};

TEST_P(StalledBoardHubTest, APressWhileTheBoardHubStandsLeavesNoCallerUnownedAndNoStudioIdleWhileItRings) {
    m_rig.Start(0);
    m_rig.Start(kStudio2, kStudioTrace);
    m_rig.Start(kStudio3);
    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());
    // Studio2's producer, ready to press before hub 1 stalls.
    const std::unique_ptr<testing_support::ChildProcess> producer = m_rig.Talent(kStudio2);
    ASSERT_TRUE(producer);
    ASSERT_TRUE(producer->Send("join Studio2") && producer->Send("producer Prod2"));
    ASSERT_TRUE(ConsoleSees(*producer, line, "RINGING")) << producer->Transcript();

    StallAndPress(*producer, line);
    const Seen seen = Look(*producer, line);
    const std::optional<Ending> ending = seen.EndingOf();
    ASSERT_TRUE(ending) << "Studio2 shows " << seen.atStudio2 << ", Studio3 shows " << seen.atStudio3
                        << ", the far end is " << (seen.connected ? "connected" : "not connected")
                        << "\nthe press console:\n"
                        << producer->Transcript() << "\n"
                        << m_rig.Simnet("status") << m_rig.Logs();
    std::cout << "ended: " << NameOf(*ending) << "\n";
    if (GetParam().expected) {
        EXPECT_EQ(NameOf(*GetParam().expected), std::string(NameOf(*ending)));
    }
    ActOn(*ending, *producer, line);
    producer->CloseInput();
    EXPECT_EQ(0, producer->Finish(kStartBound)) << producer->Transcript();
    ExpectNoErrorLine(m_rig, "the stall of the board's hub, the press during it and the call after it");
}

// The gate's cases; the others are disabled (see the top).
INSTANTIATE_TEST_SUITE_P(Stalls, StalledBoardHubTest,
                         ::testing::Values(StallCase{1500, 200, 0, Ending::RefusedAndOfferedAgain},
                                           StallCase{2000, 500, 625, Ending::OwnedAfterALateAccept}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Stalls, StalledBoardHubTest,
                         ::testing::Values(StallCase{1000, 200, 0, {}}, StallCase{1000, 500, 0, {}},
                                           StallCase{1000, 800, 0, {}}, StallCase{1500, 200, 0, {}},
                                           StallCase{1500, 500, 0, {}}, StallCase{1500, 800, 0, {}},
                                           StallCase{2000, 200, 0, {}}, StallCase{2000, 500, 0, {}},
                                           StallCase{2000, 800, 0, {}}),
                         CaseName);

}  // namespace
