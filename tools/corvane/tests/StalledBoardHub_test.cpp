// Three hubs as one system (see HubsRig.h). Hub 1, with the board, stalls (its process stopped, as a
// paused machine or a hanging disk would hold it) while Studio2's producer presses the line that
// rings in both studios: hub 2's accept finds no answer, hub 2 takes hub 1 for mostly dead and
// Studio2's press fails. Hub 1 comes back as soon as the accept that waited in its socket all the
// while is late by the rule, a little over a second after it came; the asker gave up on it, so hub
// 1 refuses it as late instead of connecting a caller whom no studio owns. The call stays offered:
// both studios show it ringing, the far end is not connected, and Studio3's producer takes it and
// its talent airs it.
#include "tools/corvane/tests/HubsCall.h"

#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpSocket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 93;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// How long after hub 2 gave its accept up the accept is surely late by the rule: it came before
// hub 2's tries began, and they lasted a retry table less 1 ms a try at most.
constexpr auto kLateAfterGivingUp = std::chrono::milliseconds(kLateRequestMs - kRudpDefaultTotalMs + kRudpDefaultTries);

class StalledBoardHubTest : public HubsTest {
protected:
    StalledBoardHubTest() : HubsTest(3, kSubnet) {}
};

TEST_F(StalledBoardHubTest, AnAcceptReadAfterItsAskerGaveUpIsRefusedAndTheCallStaysOffered) {
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    m_rig.Start(kStudio3);
    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());

    m_rig.Hub(0).Hub().Signal(SIGSTOP);
    auto press = std::async(std::launch::async,
                            [&] { return m_rig.Producer(kStudio2, "\"line " + line + " 0\" \"watch 3 1\""); });
    // The press is under way once hub 2 has given its accept up.
    EXPECT_EQ(std::vector<std::string>(),
              m_rig.Hub(kStudio2).WaitForAllOf({"NetObj: Mark host 1 as mostly dead!"}, kStartBound));
    std::this_thread::sleep_for(kLateAfterGivingUp);
    m_rig.Hub(0).Hub().Signal(SIGCONT);
    EXPECT_EQ(std::vector<std::string>(), m_rig.Hub(0).WaitForAllOf({"Late request refused"}, kStartBound))
        << m_rig.Logs();
    const std::string pressed = press.get();
    EXPECT_EQ(std::string::npos, pressed.find("state=SPEAKER")) << pressed;

    EXPECT_EQ(line, m_rig.StudioShows(kStudio2, "RINGING", std::chrono::seconds(10))) << m_rig.Logs();
    EXPECT_EQ(line, m_rig.StudioShows(kStudio3, "RINGING", std::chrono::seconds(10))) << m_rig.Logs();
    const std::string farEnd = m_rig.Simnet("status");
    EXPECT_EQ(std::string::npos, farEnd.find("incoming-connected")) << "a caller no studio owns\n" << farEnd;
    ASSERT_TRUE(AirCall(m_rig, kStudio3, line)) << m_rig.Logs();
    EXPECT_EQ(line, m_rig.StudioShows(kStudio2, "USED_ELSEWHERE", std::chrono::seconds(10))) << m_rig.Logs();
    EXPECT_TRUE(DropCall(m_rig, kStudio3, line)) << m_rig.Logs();
}

}  // namespace
