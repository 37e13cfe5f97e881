// What an operator sees of three healthy hubs as one system (see HubsRig.h): started at once, as
// after a power cut, with a first call rung, aired and dropped as soon as the studios show their
// lines; left idle for a minute (every timer's minute reminders included); the board's D-channel
// taken down and brought up again; the board's hub frozen for 1.5 s (a paused machine) with a call
// ringing, which is then aired and dropped; and a clean stop. None of this is a fault an operator
// must act on, so no hub writes an error-level line at any step.
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 91;
constexpr int kStudio2 = 1;
constexpr int kStudio3 = 2;
// The idle time whose timers (advertisements, free-line counts, ring searches, the once-a-minute
// reminders of anything counted) must stay quiet.
constexpr std::chrono::seconds kIdleMinute{65};
// How long the board's hub stands still: longer than a request's tries (1 s), shorter than the
// silence after which its peers would take it for dead.
constexpr std::chrono::milliseconds kFreeze{1500};

class QuietHubsTest : public HubsTest {
protected:
    QuietHubsTest() : HubsTest(3, kSubnet) {
        // What the hubs say of their requests at information level, for a failure's log.
        m_rig.TraceModules("23,78");
    }

    // Reads the hubs' logs for the time given.
    void Idle(std::chrono::seconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            m_rig.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Whether the studio's producer sees none of its lines usable, as a D-channel down leaves them
    // once hub 1 has counted the lines again.
    bool StudioShowsNoUsableLine(int studioHub) {
        static const std::regex usable("state=IDLE ");
        const std::string seen = WaitUntil(
            m_rig, [&] { return m_rig.Producer(studioHub, "update \"watch 1 0\""); },
            [](const std::string& s) {
                return s.find("PostUpdateAll") != std::string::npos && !std::regex_search(s, usable);
            },
            kStartBound);
        return !std::regex_search(seen, usable);
    }
};

TEST_F(QuietHubsTest, ThreeHubsStartIdleRideOutADChannelDownAndAStallAndStopWithoutAnErrorLine) {
    m_rig.StartAll();
    const std::string first = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio2, first));
    EXPECT_TRUE(DropCall(m_rig, kStudio2, first));
    ExpectNoErrorLine(m_rig, "the start at once and a first call");
    Idle(kIdleMinute);
    ExpectNoErrorLine(m_rig, "an idle minute");

    ASSERT_EQ(0u, m_rig.Simnet("dchannel --port 0 --state 0").rfind("ok", 0));
    for (int studio : {kStudio2, kStudio3})
        EXPECT_TRUE(StudioShowsNoUsableLine(studio)) << "Studio" << studio + 1 << "\n" << m_rig.Logs();
    ASSERT_EQ(0u, m_rig.Simnet("dchannel --port 0 --state 2").rfind("ok", 0));
    for (int studio : {kStudio2, kStudio3})
        EXPECT_FALSE(m_rig.StudioShows(studio, "IDLE", kJoinBound).empty()) << m_rig.Logs();
    ExpectNoErrorLine(m_rig, "the D-channel down and up");

    const std::string line = RingOnce(m_rig, {kStudio2, kStudio3});
    ASSERT_FALSE(line.empty());
    m_rig.Hub(0).Hub().Signal(SIGSTOP);
    std::this_thread::sleep_for(kFreeze);
    m_rig.Hub(0).Hub().Signal(SIGCONT);
    ASSERT_TRUE(AirCall(m_rig, kStudio3, line));
    EXPECT_TRUE(DropCall(m_rig, kStudio3, line));
    ExpectNoErrorLine(m_rig, "the stall of the board's hub with a call ringing, and the call after it");
    ExpectQuietStop(m_rig);
}

}  // namespace
