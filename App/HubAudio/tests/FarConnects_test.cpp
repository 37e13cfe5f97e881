// The far end of a remote leg that the far hub's manager did not connect (it dropped the request
// of a hub it did not know yet, or refused), and the span that the far hub that allocates it did
// not answer, are asked again every period, off the audio thread, until they are answered; never
// once the far host has died or the leg has let go of them, and a span answered after its leg went
// is given back. Each far host's failure is said once it lasts, on its own, and cleared by its own
// success.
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
#include <string>
#include <thread>
#include <vector>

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

constexpr uint32_t kBoardHost = audio_testing::kOwnHost - 1;

// The board's hub as this studio hub sees it: its id is the smaller, so it allocates the spans on
// the cable to this hub's second device. It leaves the span requests unanswered that the test
// says (it stands, or its audio thread waits on this hub), holds its answer while the test says,
// and records what it is asked, from whatever thread asks.
class BoardManager final : public RemoteConManBase {
public:
    Span AllocSpan(uint32_t requester) override {
        std::unique_lock hold(m_mutex);
        Note("alloc");
        Span span;
        if (m_nUnanswered > 0) {
            --m_nUnanswered;
            span.m_bUnanswered = true;
            return span;
        }
        m_changed.wait_for(hold, kBound, [this] { return !m_bHolding; });
        EXPECT_TRUE(span.m_near.Set(HostId(kBoardHost), audio_testing::kFarVarix, 0));
        EXPECT_TRUE(span.m_far.Set(HostId(requester), m_nCabledDevice, 0));
        span.m_nReference = 1;
        return span;
    }
    bool ConnectByRef(NodeAddress a, NodeAddress b) override {
        std::lock_guard hold(m_mutex);
        Note("connect " + Text(a) + " " + Text(b));
        return true;
    }
    void DisconnectByRef(NodeAddress) override {}
    void FreeSpan(NodeAddress address) override {
        std::lock_guard hold(m_mutex);
        Note("free " + Text(address));
    }
    void Dispatch(CMessage&) override {}

    void SetCabledDevice(int32_t device) { m_nCabledDevice = device; }
    void LeaveUnanswered(int count) {
        std::lock_guard hold(m_mutex);
        m_nUnanswered = count;
    }
    void Hold(bool holding) {
        std::lock_guard hold(m_mutex);
        m_bHolding = holding;
        m_changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard hold(m_mutex);
        return m_calls;
    }
    // Waits (bounded) until it has been asked `count` things; what it has been asked.
    std::vector<std::string> AwaitCalls(size_t count) {
        std::unique_lock hold(m_mutex);
        m_changed.wait_for(hold, kBound, [&] { return m_calls.size() >= count; });
        return m_calls;
    }

    static std::string Text(const NodeAddress& address) {
        return std::to_string(address.GetDevice()) + "/" + std::to_string(address.GetChannel());
    }

private:
    // Under m_mutex.
    void Note(const std::string& call) {
        m_calls.push_back(call);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    int m_nUnanswered = 0;
    bool m_bHolding = false;
    int32_t m_nCabledDevice = -1;
};

// A call aired on this studio hub joins its line (timeslot 5) to an endpoint of the board's hub,
// on the audio thread; the board's hub allocates the span, on channel 0 of this hub's second
// device's cable.
class SpanAskedAgainTest : public FarConnectsTest {
protected:
    SpanAskedAgainTest() { m_devices = 2; }
    void SetUp() override {
        FarConnectsTest::SetUp();
        ASSERT_TRUE(GetVarix(1)->SetRemote(kBoardHost, audio_testing::kFarVarix));
        m_board.SetCabledDevice(GetVarix(1)->GetDeviceIndex());
        m_board.SetHostId(kBoardHost);
        {
            CObjDirWriteLock directory;
            ASSERT_TRUE(directory->RegisterObj(m_boardObject, kBoardHost));
        }
        ASSERT_TRUE(m_boardLine.Set(HostId(kBoardHost), 9, 1));
        AudioSysStart();
    }
    void TearDown() override {
        m_board.Hold(false);
        AudioSysCall([this] { m_line.Disconnect(); });
        AudioSysStop();
        FarConnectsTest::TearDown();
    }

    void AirTheCall() {
        AudioSysCall([this] { m_line.Connect(&m_boardLine); });
    }
    // Whether the line hears the span, once what the audio thread was given has run.
    bool LineJoinedToTheSpan() {
        AudioSysCall([] {});
        return UnitOf(1)->IsJoined(5, PcmOf(1, 0));
    }

    // What the board's hub is asked as the call goes on air and has its audio.
    const std::vector<std::string> m_onAir{"alloc", "alloc", "connect 9/1 4/0"};
    HNetObj m_boardObject{MakeFar<BoardManager>()};
    BoardManager& m_board = static_cast<BoardManager&>(*m_boardObject.GetBody());
    Route64 m_boardLine{EndpointMode::kPlain};
};

// The board's hub leaves the first span request unanswered (two hubs' audio threads asked each
// other at once): the call is on air without audio, and the span is asked again at once, off the
// audio thread, until the board's hub answers; then both ends are joined.
TEST_F(SpanAskedAgainTest, ASpanTheBoardsHubLeftUnansweredIsAskedAgainAndTheCallHasItsAudio) {
    m_board.LeaveUnanswered(1);
    AirTheCall();
    EXPECT_EQ(m_board.AwaitCalls(3), m_onAir);
    EXPECT_TRUE(LineJoinedToTheSpan()) << "the caller hears the studio";
    EXPECT_EQ(Node().m_bDone, 1);
    // The ask leaves the list once its answer has been handed to the audio thread.
    EXPECT_TRUE(NoFarEndWaits());
}

// Asked again for 15 s, the span is an error line once, said cleared when the board's hub answers;
// before that, only the requests' own lines (information) say it.
TEST_F(SpanAskedAgainTest, ASpanUnansweredForLongIsSaidOnceAtErrorLevelAndClearedWhenAnswered) {
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kRc64.number});
    m_board.LeaveUnanswered(1000);
    AirTheCall();
    m_board.AwaitCalls(2);
    ASSERT_TRUE(m_clock.AwaitWaiter());
    m_clock.Advance(CFarConnects::kLastingMs - CFarConnects::kPeriodMs);
    m_board.AwaitCalls(3);
    EXPECT_EQ(trace.Count("AllocSpan"), 0) << "a board's hub that may only be slow";
    ASSERT_TRUE(m_clock.AwaitWaiter());
    m_clock.Advance(CFarConnects::kPeriodMs);
    EXPECT_TRUE(trace.AwaitCount("e: RCM proxy: AllocSpan to 0a000000 failed on SendRequest", 1));

    m_board.LeaveUnanswered(0);
    ASSERT_TRUE(m_clock.AwaitWaiter());
    m_clock.Advance(CFarConnects::kPeriodMs);
    EXPECT_TRUE(trace.AwaitCount("RCM proxy: AllocSpan to 0a000000 failed on SendRequest (cleared after 1 times)", 1));
    EXPECT_EQ(m_board.AwaitCalls(6).back(), m_onAir.back());
    EXPECT_TRUE(LineJoinedToTheSpan());
    EXPECT_EQ(trace.Count("AllocSpan"), 2);
}

// What ends the asking before the board's hub answers.
enum class Ending {
    // The call is dropped while the board's hub answers: the span it allocated goes back.
    DroppedWhileAnswered,
    // The call is dropped while the span waits for the next period.
    DroppedBetweenAsks,
    // The board's hub dies while the span waits for the next period.
    BoardHubDiesBetweenAsks,
};

class SpanAskingEndsTest : public SpanAskedAgainTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SpanAskingEndsTest, NothingIsLeftAskedOrAllocated) {
    const bool whileAnswered = GetParam() == Ending::DroppedWhileAnswered;
    m_board.LeaveUnanswered(whileAnswered ? 1 : 2);
    m_board.Hold(whileAnswered);
    AirTheCall();
    m_board.AwaitCalls(2);
    switch (GetParam()) {
    case Ending::DroppedWhileAnswered:
    case Ending::DroppedBetweenAsks:
        AudioSysCall([this] { m_line.Disconnect(); });
        break;
    case Ending::BoardHubDiesBetweenAsks:
        AudioSysHostDied(kBoardHost);
        break;
    }
    m_board.Hold(false);
    std::vector<std::string> asked{"alloc", "alloc"};
    if (whileAnswered)
        asked.push_back("free 4/0");
    EXPECT_EQ(m_board.AwaitCalls(asked.size()), asked);
    EXPECT_FALSE(LineJoinedToTheSpan());
    EXPECT_EQ(FarConnects().GetWaitingCount(), 0u);
    m_clock.Advance(3 * CFarConnects::kPeriodMs);
    EXPECT_EQ(m_board.Calls(), asked) << "asked no more";
}

INSTANTIATE_TEST_SUITE_P(Endings, SpanAskingEndsTest,
                         ::testing::Values(Ending::DroppedWhileAnswered, Ending::DroppedBetweenAsks,
                                           Ending::BoardHubDiesBetweenAsks),
                         [](const ::testing::TestParamInfo<Ending>& info) -> std::string {
                             switch (info.param) {
                             case Ending::DroppedWhileAnswered:
                                 return "DroppedWhileAnswered";
                             case Ending::DroppedBetweenAsks:
                                 return "DroppedBetweenAsks";
                             case Ending::BoardHubDiesBetweenAsks:
                                 return "BoardHubDiesBetweenAsks";
                             }
                             return "?";
                         });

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

// Moves the clock a period at a time while the asking thread waits for it, until `done`; false
// when that does not come within the bound.
template <typename Done>
bool AdvanceUntil(testing_support::WatchedClock& clock, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (clock.AwaitWaiter())
            clock.Advance(CFarConnects::kPeriodMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

FarConnect FarEndOn(uint32_t host) {
    FarConnect far;
    EXPECT_TRUE(far.endpoint.Set(HostId(host), 7, 3));
    EXPECT_TRUE(far.spanEnd.Set(HostId(host), 5, 1));
    return far;
}

// Two far hosts refuse: while they may only be slow nothing is said but the requests' own lines;
// once each has refused for as long as a hub may leave requests unanswered and still be slow, its
// failure is said at error level, and the first one's success clears its own alone, so that the
// second's is said cleared once it connects, with its own count.
TEST(FarConnectsPerHostTest, EachFarHostsLastingFailureIsSaidAndClearedOnItsOwn) {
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
    ASSERT_TRUE(hosts.AwaitAsked(kFirst, 1) && hosts.AwaitAsked(kSecond, 1));
    ASSERT_TRUE(clock.AwaitWaiter()) << "the asking thread waits for the next period";
    clock.Advance(CFarConnects::kLastingMs - CFarConnects::kPeriodMs);
    ASSERT_TRUE(hosts.AwaitAsked(kFirst, 2) && hosts.AwaitAsked(kSecond, 2));
    EXPECT_EQ(trace.Count("Failed on"), 0) << "far hosts that may only be slow";

    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(CFarConnects::kPeriodMs);
    EXPECT_TRUE(trace.AwaitCount("e: RC64: ConnByRef Failed on 0a000002", 1));
    EXPECT_TRUE(trace.AwaitCount("e: RC64: ConnByRef Failed on 0a000003", 1))
        << "the second host's failure is said too";

    // From here each period may find a host's round still under way and ask it a period later:
    // time moves a period at a time until what is awaited is said.
    hosts.SetRefusing(kFirst, false);
    EXPECT_TRUE(AdvanceUntil(clock, [&trace] { return trace.Count("Failed on 0a000002 (cleared after") == 1; }));
    EXPECT_EQ(trace.Count("Failed on 0a000003 (cleared after"), 0) << "the second host still fails";
    hosts.SetRefusing(kSecond, false);
    EXPECT_TRUE(AdvanceUntil(clock, [&trace] { return trace.Count("Failed on 0a000003 (cleared after") == 1; }))
        << "the second host's failure is cleared on its own, once it connects";
    EXPECT_EQ(trace.Count("Failed on"), 4) << "one line when each failure began, one when it cleared";
}

}  // namespace
