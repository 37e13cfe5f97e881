// Two hubs as one system (see HubsRig.h): hub 1 with the board, hub 2 with Studio2. A ring on
// hub 1's board to 201 rings on hub 2's producer console, is screened, readied, aired by hub 2's
// talent console (both hubs' crosspoint tables join the call across the cable) and dropped with
// one press (both tables as they were before the call). Hub 1 hears its ringing sound from hub 2
// across the cable. The hubs join in either order of start, and again after either is killed and
// started anew, when a hundred log-ins in a row on hub 2 all pass; hub 2's studio also places a
// call on hub 1's lines, which the far end sees with the dialled digits. From start through calls
// to a clean stop no hub writes an error-level line (nor in the calls before a restart, nor as the
// hubs stop after one).
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 96;
constexpr int kStudio2 = 1;
constexpr int kLogIns = 100;

class TwoHubCallTest : public HubsTest {
protected:
    TwoHubCallTest() : HubsTest(2, kSubnet) {}

    // One call from hub 1's board through to air on hub 2 and dropped, answered and readied by a
    // producer console at hub `at`; the tables once the call's crosspoints are gone.
    std::vector<std::string> CallAcrossTheHubs(int at = kStudio2) {
        const std::string line = RingOnce(m_rig, {kStudio2});
        if (line.empty())
            return {};
        const std::vector<std::string> ringing = RingingTables(m_rig);
        if (!AirCall(m_rig, kStudio2, line, at))
            return {};
        const std::vector<std::string> onAir = Tables(m_rig);
        DropCall(m_rig, kStudio2, line);
        return SettledTables(m_rig, ringing, onAir);
    }

    // Hub i is killed and started anew; at once a hundred log-ins follow on hub 2.
    void RestartAndLogIn(int i) {
        m_rig.Kill(i);
        m_rig.Start(i);
        EXPECT_EQ(0, m_rig.FailedLogIns(kStudio2, kLogIns)) << m_rig.Logs();
    }
};

TEST_F(TwoHubCallTest, ACallOnOneHubIsAiredOnTheOtherAndAgainAfterTheOtherIsKilledAndRestarted) {
    m_rig.Start(0);
    m_rig.Start(1);
    // The first ring across the cable sets up hub 1's ringing sound on spans, which stay, as a
    // hub's own ringing sound does from start-up: after it, every call leaves both tables as the
    // first left them. The second call is answered and readied from hub 1's console service.
    const std::vector<std::string> idle = CallAcrossTheHubs();
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << idle[0] << "--\n" << idle[1];
    EXPECT_EQ(idle, CallAcrossTheHubs(0)) << "the idle tables after a second call";
    ExpectNoErrorLine(m_rig, "the start and two calls");
    RestartAndLogIn(kStudio2);
    CallAcrossTheHubs();
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Table(0) << "--\n" << m_rig.Table(1);
    ExpectQuietStop(m_rig, m_rig.LinesRead());
}

TEST_F(TwoHubCallTest, TheHubsJoinWhenTheStudiosHubStartsFirstAndAfterTheBoardsHubRestarts) {
    m_rig.Start(1);
    m_rig.Start(0);
    CallAcrossTheHubs();
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Table(0) << "--\n" << m_rig.Table(1);
    RestartAndLogIn(0);
    CallAcrossTheHubs();
    EXPECT_EQ("", RingingSoundMissing(m_rig)) << m_rig.Table(0) << "--\n" << m_rig.Table(1);
}

TEST_F(TwoHubCallTest, AStudioPlacesACallOnTheOtherHubsLines) {
    m_rig.Start(0);
    m_rig.Start(1);
    // Once Studio2 shows its line usable, one press takes one of hub 1's lines; the digits
    // dialled reach the far end, and one press of drop ends the call.
    ASSERT_EQ("0", m_rig.StudioShows(kStudio2, "IDLE", kJoinBound)) << m_rig.Logs();
    const std::string taken = m_rig.Producer(kStudio2, "\"line 0 0\" \"watch 1 0\"");
    EXPECT_EQ(std::string::npos, taken.find("line=0 state=IDLE")) << taken << m_rig.Logs();
    m_rig.Producer(kStudio2, "\"dial 5551234\"");
    EXPECT_TRUE(m_rig.FarEndShows("outgoing-alerting called=5551234")) << m_rig.Simnet("status") << m_rig.Logs();
    m_rig.Producer(kStudio2, "\"drop 0\"");
    EXPECT_TRUE(m_rig.FarEndShows("bchan 1: idle")) << m_rig.Simnet("status") << m_rig.Logs();
    ExpectQuietStop(m_rig);
}

}  // namespace
