// Three hubs as one system (see HubsRig.h): hub 1 with the board and a device cabled to each of
// hubs 2 and 3, which hold Studio2 and Studio3, both showing 201 and 202. A ring on hub 1's
// board is offered to both studios at one position; Studio2 airs it. Hub 2 is killed with the
// call on air: within the time hub 1 takes to declare it dead, Studio3 sees the call on hold,
// the caller hears the ringing sound, and Studio3's talent airs the caller. Hub 2, started anew,
// shows the line as it is, takes a hundred log-ins in a row, and takes a new call. Started
// studio hubs first, the three hubs join and take a call without an error-level line; a studio
// hub killed and started anew takes a call, and the hubs then stop without one. A studio hub
// killed while the call rings in both studios, before hub 1 has learned of it, leaves the call to
// the other studio, whose producer takes it and whose talent airs it. Hub 1 killed with a call on
// air: as each studio hub declares it dead, its crosspoints let go of every span to it. The
// times the third hub and the restarted hub take to their first offered call, and the time from
// the kill of hub 1 until no studio hub joins a span to it, are printed.
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 95;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// Hub 1 declares a hub that stopped advertising dead within this time, with room for a loaded
// machine.
constexpr std::chrono::seconds kDeadHostBound{20};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ThreeHubCallTest : public HubsTest {
protected:
    ThreeHubCallTest() : HubsTest(3, kSubnet) {}

    // Hub i is started and the first call rung as soon as its studio shows usable lines; the
    // line, with the seconds from the start to the ring offered in the test's record.
    std::string StartAndRing(int i, const char* record) {
        const Clock::time_point start = Clock::now();
        m_rig.Start(i);
        const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
        const double seconds = SecondsSince(start);
        RecordProperty(record, std::to_string(seconds));
        std::cout << record << ": " << seconds << " s\n";
        return line;
    }

    std::string BoardHubTables() const { return m_rig.Table(0, 0) + "--\n" + m_rig.Table(0, 1); }
    // Whether hub 1, once the crosspoints of the call on air are gone, joins the B-channel's
    // timeslot 000 to something again: the ringing sound.
    bool CallerHearsTheRingingSound(const std::string& onAir) {
        const std::string seen = WaitUntil(
            m_rig, [this] { return BoardHubTables(); },
            [&onAir](const std::string& s) { return s != onAir && Joins(s, "000"); }, kDeadHostBound);
        return seen != onAir && Joins(seen, "000");
    }
};

TEST_F(ThreeHubCallTest, ACallOutlivesItsStudiosHubAndAnotherStudioAirsIt) {
    m_rig.Start(0);
    m_rig.Start(1);
    const std::string line = StartAndRing(kStudio3, "third hub's first offered call");
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio2, line));
    EXPECT_EQ(line, m_rig.StudioShows(kStudio3, "USED_ELSEWHERE", std::chrono::seconds(10)));

    const std::string onAir = BoardHubTables();
    m_rig.Kill(kStudio2);
    EXPECT_EQ(line, m_rig.StudioShows(kStudio3, "HOLD", kDeadHostBound)) << m_rig.Logs();
    EXPECT_TRUE(CallerHearsTheRingingSound(onAir)) << onAir << "--then--\n" << BoardHubTables();
    EXPECT_FALSE(m_rig.Hub(0).Saw("Invalid NodeAddress in PathNode")) << m_rig.Logs();

    m_rig.Start(kStudio2);
    EXPECT_EQ(0, m_rig.FailedLogIns(kStudio2, 100)) << m_rig.Logs();
    EXPECT_EQ(line, m_rig.StudioShows(kStudio2, "HOLD", kJoinBound)) << "the restarted studio\n" << m_rig.Logs();
    EXPECT_TRUE(TalentPress(m_rig, kStudio3, "line " + line + " 0", line, "ON_AIR"));
    EXPECT_TRUE(m_rig.FarEndShows("incoming-connected")) << m_rig.Simnet("status");
    EXPECT_EQ(line, m_rig.StudioShows(kStudio2, "USED_ELSEWHERE", std::chrono::seconds(10))) << m_rig.Logs();
    EXPECT_TRUE(DropCall(m_rig, kStudio3, line));
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Logs();
}

TEST_F(ThreeHubCallTest, TheStudioHubsStartFirstAndARestartedStudioHubTakesItsFirstCall) {
    m_rig.Start(2);
    m_rig.Start(1);
    const std::string line = StartAndRing(0, "three hubs: the board's hub's first offered call");
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio3, line));
    EXPECT_TRUE(DropCall(m_rig, kStudio3, line));
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Logs();
    ExpectNoErrorLine(m_rig, "the start and a call");
    m_rig.Kill(kStudio2);
    const std::string again = StartAndRing(kStudio2, "restarted hub's first offered call");
    ASSERT_FALSE(again.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio2, again));
    EXPECT_TRUE(DropCall(m_rig, kStudio2, again));
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Logs();
    ExpectQuietStop(m_rig, m_rig.LinesRead());
}

TEST_F(ThreeHubCallTest, AStudioHubKilledWhileItsStudioRingsLeavesTheCallToTheOtherStudio) {
    m_rig.Start(0);
    m_rig.Start(1);
    m_rig.Start(2);
    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());
    // Studio3's producer takes the call before hub 1 learns of the death: what hub 1 tells
    // Studio2 of it goes unanswered.
    m_rig.Kill(kStudio2);
    ASSERT_TRUE(AirCall(m_rig, kStudio3, line)) << m_rig.Logs();
    EXPECT_TRUE(DropCall(m_rig, kStudio3, line)) << m_rig.Logs();
}

TEST_F(ThreeHubCallTest, TheBoardHubKilledWithACallOnAirLeavesNoStudioHubASpanToIt) {
    m_rig.Start(0);
    m_rig.Start(1);
    m_rig.Start(2);
    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio2, line));
    ASSERT_TRUE(JoinsASpan(m_rig.Table(kStudio2))) << m_rig.Table(kStudio2);
    const Clock::time_point killed = Clock::now();
    m_rig.Kill(0);
    // Each studio hub declares hub 1 dead once it has been silent for the dead-host time (three
    // advertisement intervals, looked at once an interval); the spans go as the death is learned.
    for (int studio : {kStudio2, kStudio3}) {
        EXPECT_EQ(std::vector<std::string>(), m_rig.Hub(studio).WaitForAllOf({"HostId=0.0.0.1, DEAD"}, kJoinBound))
            << "hub " << studio + 1;
    }
    const std::string studioTables = WaitUntil(
        m_rig, [this] { return m_rig.Table(kStudio2) + "--\n" + m_rig.Table(kStudio3); },
        [](const std::string& s) { return !JoinsASpan(s); }, kStartBound);
    EXPECT_FALSE(JoinsASpan(studioTables)) << studioTables << m_rig.Logs();
    const double seconds = SecondsSince(killed);
    RecordProperty("spans to the killed board hub gone", std::to_string(seconds));
    std::cout << "spans to the killed board hub gone: " << seconds << " s\n";
}

}  // namespace
