// The far end of a remote leg that the far hub's manager did not connect (it dropped the request
// of a hub it did not know yet, or refused) is asked again every period, off the audio thread,
// until it connects; never once the far host has died or the span is released. Each far host's
// failure is said on its own and cleared by its own success.
#include "RemoteLegFixture.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Conn64Remote.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "platform/Clock.h"
#include "testing/TraceCapture.h"
#include "testing/WatchedClock.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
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
    // Waits (bounded) until no far end waits: a far end stops waiting once its leg's node has been
    // marked done, after its answer.
    bool NoFarEndWaits() {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (FarConnects().GetWaitingCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    testing_support::WatchedClock m_clock;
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

    ASSERT_TRUE(m_clock.AwaitWaiter()) << "the asking thread waits for the next period";
    m_clock.Advance(CFarConnects::kPeriodMs);
    ASSERT_TRUE(m_far.WaitAsked(3));
    ASSERT_TRUE(NoFarEndWaits());
    EXPECT_EQ(Node().m_bDone, 1);
    EXPECT_EQ(Node().m_bAskedAgain, 0);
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

// Far hubs' managers that refuse the hosts the test names and connect the others; each counts
// the connects it has answered.
class RefusingHosts {
public:
    bool Connect(const FarConnect& far) {
        std::lock_guard hold(m_mutex);
        ++m_asked[far.GetHost()];
        m_changed.notify_all();
        return m_refusing.count(far.GetHost()) == 0;
    }
    // Waits (bounded) until the host has been asked `count` times.
    bool AwaitAsked(uint32_t host, int count) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, kBound, [&] { return m_asked[host] >= count; });
    }
    void SetRefusing(uint32_t host, bool refusing) {
        std::lock_guard hold(m_mutex);
        if (refusing)
            m_refusing.insert(host);
        else
            m_refusing.erase(host);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<uint32_t> m_refusing;
    std::map<uint32_t, int> m_asked;
};

FarConnect FarEndOn(uint32_t host) {
    FarConnect far;
    EXPECT_TRUE(far.endpoint.Set(HostId(host), 7, 3));
    EXPECT_TRUE(far.spanEnd.Set(HostId(host), 5, 1));
    return far;
}

// Two far hosts refuse: each failure is said, and the first one's success clears its own alone,
// so that the second's is said cleared once it connects, with its own count.
TEST(FarConnectsPerHostTest, EachFarHostsFailureIsSaidAndClearedOnItsOwn) {
    constexpr uint32_t kFirst = 0x0A000002;
    constexpr uint32_t kSecond = 0x0A000003;
    testing_support::WatchedClock clock;
    platform::ScopedClock installed{clock};
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kRc64.number});
    RefusingHosts hosts;
    hosts.SetRefusing(kFirst, true);
    hosts.SetRefusing(kSecond, true);
    CFarConnects connects([&hosts](const FarConnect& far) { return hosts.Connect(far); });
    for (uint32_t host : {kFirst, kSecond}) {
        const FarConnect far = FarEndOn(host);
        connects.Add(far.endpoint, far.spanEnd);
    }
    EXPECT_TRUE(trace.AwaitCount("RC64: ConnByRef Failed on 0a000002", 1));
    EXPECT_TRUE(trace.AwaitCount("RC64: ConnByRef Failed on 0a000003", 1)) << "the second host's failure is said too";

    hosts.SetRefusing(kFirst, false);
    ASSERT_TRUE(clock.AwaitWaiter()) << "the asking thread waits for the next period";
    clock.Advance(CFarConnects::kPeriodMs);
    EXPECT_TRUE(trace.AwaitCount("RC64: ConnByRef Failed on 0a000002 (cleared after 1 times)", 1));
    ASSERT_TRUE(hosts.AwaitAsked(kSecond, 2));
    hosts.SetRefusing(kSecond, false);
    ASSERT_TRUE(clock.AwaitWaiter()) << "the asking thread waits for the next period";
    clock.Advance(CFarConnects::kPeriodMs);
    EXPECT_TRUE(trace.AwaitCount("RC64: ConnByRef Failed on 0a000003 (cleared after 2 times)", 1))
        << "the first host's success cleared the second's failures";
    EXPECT_EQ(trace.Count("Failed on"), 4) << "one line when each failure began, one when it cleared";
}

}  // namespace
