// A studio hub that stalls (its process stopped with SIGSTOP, as a paused machine or a hung disk
// stops it) and comes back, in three hubs as one system (see HubsRig.h). Hub 2 stalls while its
// studio rings (Studio3 airs the call), and while Studio2 has a call on air and a second call
// rings, is aired by Studio3 and dropped; each once for a short stall, over before the other hubs take hub 2 for dead,
// and once for a long one of 30 s, past the time hubs 1 and 3 take to declare it dead. With a call on air, hub 2 also
// stalls once until hub 1 has declared it dead and no longer, too short for its own clock to tell it: it learns it from
// hub 1's asking its configuration anew. Once hub 2 goes on, each studio
// shows every line as the far end and the other hubs have it: a call aired elsewhere is USED_ELSEWHERE, a call that the
// death of hub 2 put on hold is HOLD, a call dropped elsewhere is IDLE, and a call that stayed Studio2's is still on
// air and dropped by Studio2. No studio hub joins a span that hub 1 no longer joins, and after each case every studio's
// lines are back to what they were before it.
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace corvane_test;
using Clock = std::chrono::steady_clock;

constexpr int kSubnet = 92;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// A short stall: longer than a request's tries, shorter than the time a peer takes to declare a
// silent hub dead (three advertisement intervals of about 4.4 s, and a margin).
constexpr std::chrono::seconds kShortStall{5};
// A long stall: past the time a peer surely takes to declare a silent hub dead, once it has looked
// again after its limit (about 18 s), and a wait of the hub's own.
constexpr std::chrono::seconds kLongStall{30};
const std::string kHub2Dead = "HostId=0.0.0.2, DEAD";
// What hub 2 writes when it lets hub 1 go.
const std::string kHub1LetGo = "HostId=0.0.0.1, DEAD";

// Each line's state as a studio's producer sees it, by line.
using LineStates = std::map<std::string, std::string>;

std::string Text(const LineStates& states) {
    std::string text;
    for (const auto& [line, state] : states)
        text += line + "=" + state + " ";
    return text;
}

// The states with the lines given changed.
LineStates With(LineStates states, const LineStates& changed) {
    for (const auto& [line, state] : changed)
        states[line] = state;
    return states;
}

// Short: over before the peers take hub 2 for dead. PastDeath: over as soon as hub 1 has. Long: over
// long after both have, past hub 2's own check.
enum class Stall { Short, PastDeath, Long };

const char* Name(Stall stall) {
    switch (stall) {
    case Stall::Short:
        return "a short stall";
    case Stall::PastDeath:
        return "a stall just past the peers' taking it for dead";
    case Stall::Long:
        return "a stall past the dead-host time";
    }
    return "";
}

class StalledStudioHubTest : public HubsTest {
protected:
    StalledStudioHubTest() : HubsTest(3, kSubnet) {}

    LineStates States(int studioHub) {
        static const std::regex shown(R"(line=(\d+) state=(\S+) )");
        const std::string seen = m_rig.Producer(studioHub, "update \"watch 1 0\"");
        LineStates states;
        for (auto found = std::sregex_iterator(seen.begin(), seen.end(), shown); found != std::sregex_iterator();
             ++found)
            states[(*found)[1]] = (*found)[2];
        return states;
    }

    // Waits until the studio shows its lines as expected; false, with a failure, when it does not.
    bool StudioShowsLines(int studioHub, const LineStates& expected, std::chrono::seconds bound = kJoinBound) {
        const std::string seen = WaitUntil(
            m_rig, [&] { return Text(States(studioHub)); }, [&](const std::string& s) { return s == Text(expected); },
            bound);
        EXPECT_EQ(Text(expected), seen) << "Studio" << studioHub + 1 << "\n" << m_rig.Logs();
        return seen == Text(expected);
    }

    // The spans a studio hub joins that hub 1 no longer joins on its device toward it.
    std::string SpansFreedByHub1(int studioHub) {
        std::string freed;
        const std::string board = m_rig.Table(0, studioHub - 1);
        for (const std::string& span : SpansJoined(m_rig.Table(studioHub))) {
            if (!Joins(board, span))
                freed += "hub " + std::to_string(studioHub + 1) + " joins span " + span + "; ";
        }
        return freed;
    }

    void ExpectNoSpanHub1Freed() {
        const std::string freed = WaitUntil(
            m_rig, [this] { return SpansFreedByHub1(kStudio2) + SpansFreedByHub1(kStudio3); },
            [](const std::string& s) { return s.empty(); }, kStartBound);
        EXPECT_EQ("", freed) << m_rig.Table(0, 0) << "--\n" << m_rig.Table(kStudio2) << m_rig.Logs();
    }

    // A short stall ends on its own time, whatever the test does meanwhile: on a busy machine the
    // calls handled during it can take longer than the stall may last.
    void StopHub2(Stall stall) {
        m_linesAtStop = m_rig.LinesRead();
        m_stopped = Clock::now();
        m_rig.Hub(kStudio2).Hub().Signal(SIGSTOP);
        m_bStopped = true;
        if (stall == Stall::Short) {
            m_shortStallEnd = std::jthread([this] {
                std::this_thread::sleep_until(m_stopped + kShortStall);
                m_rig.Hub(kStudio2).Hub().Signal(SIGCONT);
            });
        }
    }

    // Hub 2 goes on after the stall's time: after the short one, while no peer has declared it
    // dead; after the one past its death, as soon as hub 1 has; after the long one, once both have.
    void ContinueHub2(Stall stall) {
        if (stall != Stall::Short) {
            for (int peer : stall == Stall::Long ? std::vector<int>{0, kStudio3} : std::vector<int>{0}) {
                EXPECT_EQ(std::vector<std::string>(),
                          m_rig.Hub(peer).WaitForAllOf({kHub2Dead}, kJoinBound, m_linesAtStop[peer]))
                    << "hub " << peer + 1;
            }
        }
        if (stall == Stall::Short)
            m_shortStallEnd.join();
        if (stall == Stall::Long)
            std::this_thread::sleep_until(m_stopped + kLongStall);
        m_rig.Hub(kStudio2).Hub().Signal(SIGCONT);
        m_bStopped = false;
        if (stall == Stall::PastDeath) {
            // Hub 2 lets hub 1 go because hub 1 told it so while the stall stays under hub 1's
            // dead-host time with one more interval of each hub, which its own clock cannot tell;
            // on a busy machine hub 1 may declare the death so late that hub 2's own clock tells
            // it as well, and the outcome checked here is the same.
            EXPECT_EQ(std::vector<std::string>(),
                      m_rig.Hub(kStudio2).WaitForAllOf({kHub1LetGo}, kJoinBound, m_linesAtStop[kStudio2]))
                << m_rig.Logs();
        }
        if (stall == Stall::Short) {
            m_rig.Drain();
            for (int peer : {0, kStudio3})
                EXPECT_EQ(std::vector<std::string>{kHub2Dead},
                          m_rig.Hub(peer).WaitForAllOf({kHub2Dead}, std::chrono::seconds(0), m_linesAtStop[peer]))
                    << "the short stall was taken for a death by hub " << peer + 1;
        }
    }

    void TearDown() override {
        if (m_shortStallEnd.joinable())
            m_shortStallEnd.join();
        if (m_bStopped)
            m_rig.Hub(kStudio2).Hub().Signal(SIGCONT);
    }

    // Both studios ring; hub 2 stalls, and Studio3's talent airs the call; once hub 2 goes on,
    // Studio2 shows the call used elsewhere. Studio3 drops it.
    void StallWhileRinging(Stall stall, const LineStates& before) {
        SCOPED_TRACE(std::string("hub 2 stalls while its studio rings: ") + Name(stall));
        const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
        ASSERT_FALSE(line.empty());
        StopHub2(stall);
        ASSERT_TRUE(TalentPress(m_rig, kStudio3, "line " + line + " 0", line, "ON_AIR"));
        EXPECT_TRUE(m_rig.FarEndShows("incoming-connected")) << m_rig.Simnet("status");
        ContinueHub2(stall);
        StudioShowsLines(kStudio2, With(before, {{line, "USED_ELSEWHERE"}}));
        ExpectNoSpanHub1Freed();
        EXPECT_TRUE(DropCall(m_rig, kStudio3, line));
        StudioShowsLines(kStudio2, before);
        StudioShowsLines(kStudio3, before);
        ExpectNoSpanHub1Freed();
    }

    // A second call rings while hub 2 stalls; Studio3's talent airs and drops it.
    void SecondCallAiredElsewhere() {
        const std::string bchan = m_rig.Ring("202");
        ASSERT_FALSE(bchan.empty()) << "the far end could not ring again";
        const std::string second = m_rig.StudioShows(kStudio3, "RINGING", std::chrono::seconds(20));
        ASSERT_FALSE(second.empty()) << m_rig.Logs();
        ASSERT_TRUE(TalentPress(m_rig, kStudio3, "line " + second + " 0", second, "ON_AIR"));
        EXPECT_TRUE(m_rig.FarEndShows("bchan " + bchan + ": incoming-connected")) << m_rig.Simnet("status");
        EXPECT_TRUE(TalentPress(m_rig, kStudio3, "drop 0", second, "IDLE"));
        EXPECT_TRUE(m_rig.FarEndShows("bchan " + bchan + ": idle")) << m_rig.Simnet("status");
    }

    // Studio2 airs a call; hub 2 stalls (once hub 1 takes it for dead, Studio3 sees the call held),
    // and but for the stall just past that, a second call rings, which Studio3's talent airs and
    // drops. Once hub 2 goes on, the first call is still Studio2's after a short stall, and Studio2
    // drops it; after a longer one it is held for both studios, and Studio3 airs and drops it.
    void StallWithACallOnAir(Stall stall, const LineStates& before) {
        SCOPED_TRACE(std::string("hub 2 stalls with a call on air: ") + Name(stall));
        const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
        ASSERT_FALSE(line.empty());
        ASSERT_TRUE(AirCall(m_rig, kStudio2, line));
        ASSERT_EQ(line, m_rig.StudioShows(kStudio3, "USED_ELSEWHERE", std::chrono::seconds(10)));
        StopHub2(stall);
        const std::string firstState = stall != Stall::Short ? "HOLD" : "USED_ELSEWHERE";
        if (stall != Stall::Short) {
            ASSERT_EQ(line, m_rig.StudioShows(kStudio3, "HOLD", kJoinBound)) << m_rig.Logs();
        }
        if (stall != Stall::PastDeath) {
            ASSERT_NO_FATAL_FAILURE(SecondCallAiredElsewhere());
        }
        ContinueHub2(stall);

        const std::string ownState = stall != Stall::Short ? "HOLD" : "ON_AIR";
        StudioShowsLines(kStudio2, With(before, {{line, ownState}}));
        StudioShowsLines(kStudio3, With(before, {{line, firstState}}));
        ExpectNoSpanHub1Freed();
        const int dropper = stall != Stall::Short ? kStudio3 : kStudio2;
        if (stall != Stall::Short) {
            EXPECT_TRUE(TalentPress(m_rig, kStudio3, "line " + line + " 0", line, "ON_AIR"));
        }
        EXPECT_TRUE(DropCall(m_rig, dropper, line));
        StudioShowsLines(kStudio2, before);
        StudioShowsLines(kStudio3, before);
        ExpectNoSpanHub1Freed();
    }

    std::vector<size_t> m_linesAtStop;
    Clock::time_point m_stopped;
    bool m_bStopped = false;
    std::jthread m_shortStallEnd;
};

TEST_F(StalledStudioHubTest, AStudioHubBackFromAStallShowsEveryLineAsTheOtherHubsHaveIt) {
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    m_rig.Start(kStudio3);
    ASSERT_FALSE(m_rig.StudioShows(kStudio2, "IDLE", kJoinBound).empty()) << m_rig.Logs();
    ASSERT_FALSE(m_rig.StudioShows(kStudio3, "IDLE", kJoinBound).empty()) << m_rig.Logs();
    const LineStates before = States(kStudio2);
    ASSERT_EQ(Text(before), Text(States(kStudio3)));
    for (Stall stall : {Stall::Short, Stall::Long}) {
        ASSERT_NO_FATAL_FAILURE(StallWhileRinging(stall, before));
        ASSERT_NO_FATAL_FAILURE(StallWithACallOnAir(stall, before));
    }
    ASSERT_NO_FATAL_FAILURE(StallWithACallOnAir(Stall::PastDeath, before));
}

}  // namespace
