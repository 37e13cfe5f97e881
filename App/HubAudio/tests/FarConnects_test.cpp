// The far end of a remote leg that the far hub's manager did not connect (it dropped the request
// of a hub it did not know yet, or refused) is asked again every period, off the audio thread,
// until it connects; never once the far host has died or the span is released.
#include "RemoteLegFixture.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Conn64Remote.h"
#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using audio_testing::kFarHost;

constexpr auto kBound = std::chrono::seconds(10);

// The far hub's manager as this hub sees it: refuses the first connects it is asked, then
// connects; counts the connects asked, from whatever thread asks them.
class RefusingFarManager final : public RemoteConManBase {
public:
    Span AllocSpan(uint32_t) override { return Span(); }
    bool ConnectByRef(NodeAddress, NodeAddress) override {
        std::lock_guard hold(m_mutex);
        ++m_nAsked;
        m_changed.notify_all();
        return m_nAsked > m_nRefusals;
    }
    void DisconnectByRef(NodeAddress) override {}
    void FreeSpan(NodeAddress) override {}
    void Dispatch(CMessage&) override {}

    void SetRefusals(int refusals) {
        std::lock_guard hold(m_mutex);
        m_nRefusals = refusals;
    }
    int Asked() const {
        std::lock_guard hold(m_mutex);
        return m_nAsked;
    }
    // Waits (bounded) until it has been asked `count` times.
    bool WaitAsked(int count) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, kBound, [&] { return m_nAsked >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nAsked = 0;
    int m_nRefusals = 0;
};

class FarConnectsTest : public audio_testing::TRemoteLegTest<RefusingFarManager> {
protected:
    CFarConnects& FarConnects() { return m_managers.GetFarConnects(); }
    PathNode Node() {
        const std::vector<PathNode> path = static_cast<Conn64Remote*>(m_line.GetRemoteLeg())->GetPath();
        return path.empty() ? PathNode() : path[0];
    }
    // Waits (bounded) until the leg's node is done: the asking thread marks it after its answer.
    bool NodeBecomesDone() {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (Node().m_bDone == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    platform::FakeClock m_clock;
    platform::ScopedClock m_installed{m_clock};
};

TEST_F(FarConnectsTest, AFarEndRefusedIsAskedAgainEachPeriodUntilItConnects) {
    m_far.SetRefusals(2);
    ASSERT_TRUE(m_line.Connect(&m_farLine));
    // This hub's end is joined at once; the far end waits for its hub.
    EXPECT_TRUE(UnitOf(0)->IsJoined(5, 0x101));
    EXPECT_EQ(Node().m_bDone, 0);
    EXPECT_EQ(Node().m_bAskedAgain, 1);
    ASSERT_TRUE(m_far.WaitAsked(2)) << "asked again at once, off the audio thread";
    EXPECT_EQ(FarConnects().GetWaitingCount(), 1u);

    m_clock.Advance(CFarConnects::kPeriodMs);
    ASSERT_TRUE(m_far.WaitAsked(3));
    EXPECT_TRUE(NodeBecomesDone());
    EXPECT_EQ(Node().m_bAskedAgain, 0);
    EXPECT_EQ(FarConnects().GetWaitingCount(), 0u);
    m_clock.Advance(3 * CFarConnects::kPeriodMs);
    EXPECT_EQ(m_far.Asked(), 3) << "a far end connected is asked no more";
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0)) << "one span, the same, all along";
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(1));
}

TEST_F(FarConnectsTest, AFarHostThatDiesIsAskedNoMore) {
    m_far.SetRefusals(1000);
    ASSERT_TRUE(m_line.Connect(&m_farLine));
    ASSERT_TRUE(m_far.WaitAsked(2));
    AudioSysStart();
    AudioSysHostDied(kFarHost);
    AudioSysCall([] {});
    AudioSysStop();
    EXPECT_EQ(FarConnects().GetWaitingCount(), 0u);
    const int asked = m_far.Asked();
    m_clock.Advance(3 * CFarConnects::kPeriodMs);
    EXPECT_EQ(m_far.Asked(), asked);
}

TEST_F(FarConnectsTest, AReleasedSpansFarEndIsAskedNoMore) {
    m_far.SetRefusals(1000);
    ASSERT_TRUE(m_line.Connect(&m_farLine));
    ASSERT_TRUE(m_far.WaitAsked(2));
    m_line.Disconnect();
    EXPECT_EQ(FarConnects().GetWaitingCount(), 0u);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
}

}  // namespace
