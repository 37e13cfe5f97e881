// A studio hub killed (SIGKILL) after a call and started anew a second after its end, as an
// operator restarts it: the board's hub still holds the studio of the previous run and asks the
// new run things at once, before the new run has heard of it (the new run's first advertisement
// is due a random delay and an interval after its start). The new run announces itself to the
// asking hub, learns it from its answer and then answers its request: from the new run's start on,
// no hub writes that a request came from an unknown host, nor that a request of its own failed.
// The time from the restart to the first call offered to the studio again is printed.
#include "tools/corvane/tests/HubsCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 94;
constexpr int kStudio2 = 1;
// What a hub writes when a request came from a hub it does not know, or when a request of its own
// found no answer.
const std::vector<std::string> kLostRequests = {"unknown host", "SendRequest failed", "SendMsg failed"};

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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
    EXPECT_FALSE(again.empty());
    RecordProperty("restarted studio hub's first offered call", std::to_string(seconds));
    std::cout << "restarted studio hub's first offered call: " << seconds << " s\n";
    // The restarted hub's lines are those of its new run.
    EXPECT_EQ(std::vector<std::string>(), LostRequests({boardHubLines, 0})) << m_rig.Logs();
}

}  // namespace
