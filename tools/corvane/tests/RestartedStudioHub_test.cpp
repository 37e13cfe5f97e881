// A studio hub killed (SIGKILL) after a call and started anew a second after its end, as an
// operator restarts it: the board's hub still holds the studio of the previous run and asks the
// new run things at once, before the new run has heard of it (the new run's first advertisement
// is due a random delay and an interval after its start). The new run announces itself to the
// asking hub, learns it from its answer and then answers its request: from the new run's start on,
// no hub writes that a request came from an unknown host, nor that a request of its own failed.
// The time from the restart to the first call offered to the studio again is printed.
//
// Restarted again and again with a call ringing (TOVRA_RESTART_ROUNDS times, a few by default: a
// long run is made by hand), the studio hub is offered the pending call within 10 s of each start,
// no new run writes an error line in its first minute (no request of its own fails, no span is
// refused, no ring finds no line), and once the board's hub has offered the new run the call none
// of its requests fails either (what it sent the killed run before fails, as it should). A run that
// the next round kills is read whole as it ends (a round is well under a minute); the last one
// once it has run a minute.
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 94;
constexpr int kStudio2 = 1;
// What a hub writes when a request came from a hub it does not know, or when a request of its own
// found no answer (an error line once the far hub has left its requests unanswered for a while).
const std::vector<std::string> kLostRequests = {"unknown host", "SendRequest failed", "SendMsg failed",
                                                "failed on SendRequest"};
// The restarts of the test with a call pending, unless TOVRA_RESTART_ROUNDS sets them.
constexpr int kRestartRounds = 2;
// The most seconds from a restart to the pending call offered.
constexpr double kMostSecondsToOffer = 10;
// The start of a new run in which no error line may come.
constexpr std::chrono::minutes kFirstMinute{1};

int RestartRounds() {
    const char* set = std::getenv("TOVRA_RESTART_ROUNDS");
    return set != nullptr ? std::max(1, std::atoi(set)) : kRestartRounds;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class RestartedStudioHubTest : public HubsTest {
protected:
    RestartedStudioHubTest() : HubsTest(2, kSubnet) {}

    // The lines of each hub (after the first `since[i]` of hub i) that tell of a lost request.
    std::vector<std::string> LostRequests(const std::vector<size_t>& since) {
        std::vector<std::string> lost;
        for (const std::string& line : m_rig.ErrorLines(since)) {
            for (const std::string& text : kLostRequests) {
                if (line.find(text) != std::string::npos)
                    lost.push_back(line);
            }
        }
        return lost;
    }

    // The studio hub's run started then wrote no error line (its lines read so far: all of them
    // once it has ended).
    void ExpectQuietNewRun(std::chrono::steady_clock::time_point started) {
        m_rig.Drain();
        EXPECT_EQ(std::vector<std::string>(), m_rig.Hub(kStudio2).ErrorLines(0))
            << "the run started " << SecondsSince(started) << " s ago\n"
            << m_rig.Logs();
    }
};

TEST_F(RestartedStudioHubTest, ARestartedStudioHubAnswersTheFirstRequestsOfTheBoardsHub) {
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    const std::string line = RingOnce(m_rig, {kStudio2});
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(AirCall(m_rig, kStudio2, line));
    ASSERT_TRUE(DropCall(m_rig, kStudio2, line));

    m_rig.Kill(kStudio2);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto restarted = std::chrono::steady_clock::now();
    m_rig.Start(kStudio2);
    // What the board's hub sent while the studio hub was down failed, as it should; from the new
    // run's start on, nothing may.
    const size_t boardHubLines = m_rig.LinesRead()[0];
    const std::string again = RingOnce(m_rig, {kStudio2});
    const double seconds = SecondsSince(restarted);
    EXPECT_FALSE(again.empty());
    RecordProperty("restarted studio hub's first offered call", std::to_string(seconds));
    std::cout << "restarted studio hub's first offered call: " << seconds << " s\n";
    // The restarted hub's lines are those of its new run.
    EXPECT_EQ(std::vector<std::string>(), LostRequests({boardHubLines, 0})) << m_rig.Logs();
}

TEST_F(RestartedStudioHubTest, AStudioHubRestartedWithACallPendingIsOfferedItWithoutALostRequest) {
    m_rig.Start(0);
    m_rig.Start(kStudio2);
    double slowest = 0;
    auto restarted = std::chrono::steady_clock::now();
    for (int round = 1; round <= RestartRounds(); ++round) {
        SCOPED_TRACE("restart " + std::to_string(round));
        const std::string line = RingOnce(m_rig, {kStudio2});
        ASSERT_FALSE(line.empty());
        m_rig.Kill(kStudio2);
        if (round > 1)
            ExpectQuietNewRun(restarted);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        restarted = std::chrono::steady_clock::now();
        m_rig.Start(kStudio2);
        const std::string offered = m_rig.StudioShows(kStudio2, "RINGING", std::chrono::seconds(20));
        const double seconds = SecondsSince(restarted);
        // What the board's hub sent the killed run failed, as it should, before it offered the new
        // run the call; from then on nothing may.
        const size_t boardHubLines = m_rig.LinesRead()[0];
        slowest = std::max(slowest, seconds);
        EXPECT_EQ(line, offered) << m_rig.Logs();
        EXPECT_LE(seconds, kMostSecondsToOffer) << "the pending call offered to the restarted studio";
        ASSERT_TRUE(AirCall(m_rig, kStudio2, line)) << m_rig.Logs();
        ASSERT_TRUE(DropCall(m_rig, kStudio2, line)) << m_rig.Logs();
        EXPECT_EQ(std::vector<std::string>(), LostRequests({boardHubLines, 0})) << m_rig.Logs();
    }
    while (std::chrono::steady_clock::now() < restarted + kFirstMinute) {
        m_rig.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ExpectQuietNewRun(restarted);
    RecordProperty("slowest offer of the pending call", std::to_string(slowest));
    std::cout << "slowest offer of the pending call after a restart: " << slowest << " s\n";
}

}  // namespace
