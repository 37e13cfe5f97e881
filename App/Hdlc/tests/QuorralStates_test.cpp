// The association and link states of one device's Quorral link, fed by link events, frames
// and the poll's ticks on an injected clock.
#include "Hdlc/QuorralStates.h"
#include "Hdlc/QuorralPoll.h"
#include "Hdlc/QuorralPort.h"

#include "objects/directory/HostIdentity.h"
#include "platform/Event.h"
#include "testing/TraceCapture.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using namespace hdlc;

// Drives CQuorralLink through FakePort, which keeps the association in fields and records the code
// of each frame the link sends. A table gives event sequences with the expected final state,
// association and sent codes. Other tests check the association's trace lines, and that
// CQuorralPoll's tick on a hand-advanced clock reprobes only the probing link. The fixture sets
// this hub's host id to kOwnHost for each test and resets it afterwards.
constexpr uint32_t kOwnHost = 0x0A4E0001;
constexpr uint32_t kFarHost = 0x0A4E0002;
constexpr int32_t kOwnDevice = 2;

// A device that records what its link sends and the association it keeps.
class FakePort final : public CQuorralPort {
public:
    int32_t GetLinkDeviceIndex() const override { return kOwnDevice; }
    bool SendLinkFrame(const uint8_t* frame, uint32_t size) override {
        LinkMessage message;
        std::lock_guard lock(m_mutex);
        // ReadFrame is given 0xFFFFFFFF as its own host so the link's frames, which name kOwnHost,
        // are not refused as kBadSender; only frames naming kOwnHost and kOwnDevice are recorded.
        if (ReadFrame(frame, static_cast<int32_t>(size), 0xFFFFFFFF, message) == FrameKind::kLinkMessage &&
            message.host == kOwnHost && message.device == kOwnDevice)
            m_sent.push_back(message.code);
        return true;
    }
    bool SetLinkRemote(uint32_t host, int32_t device) override {
        std::lock_guard lock(m_mutex);
        // A change is reported only when host or device differs, which decides whether the
        // association writes its trace line.
        const bool changed = host != m_host || device != m_device;
        m_host = host;
        m_device = device;
        return changed;
    }
    void ArmRead() override {}
    // -1 keeps every read pending; no parser runs in these tests.
    int32_t TakeReadResult() override { return -1; }
    const uint8_t* GetReadBuffer() const override { return nullptr; }
    void EndRead() override {}
    platform::Event& GetReadEvent() override { return m_event; }
    void CountLinkUp() override {}

    std::vector<uint32_t> Sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    uint32_t Host() {
        std::lock_guard lock(m_mutex);
        return m_host;
    }
    int32_t Device() {
        std::lock_guard lock(m_mutex);
        return m_device;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_sent;
    uint32_t m_host = 0;
    int32_t m_device = -1;
    platform::Event m_event{platform::EventReset::kManual, false};
};

class QuorralLinkTest : public ::testing::Test {
protected:
    // SendLinkMessage stamps frames with GetHostId(), so this must run before any link is made.
    void SetUp() override { SetHostIdOfThisHub(kOwnHost); }
    void TearDown() override { SetHostIdOfThisHub(1); }
};

struct Event {
    uint32_t code;
    uint32_t host;
    int32_t device;
};
constexpr Event kProbeFromFar{kProbe, kFarHost, 4};
constexpr Event kAckFromFar{kProbeAck, kFarHost, 4};
// Ticks and link events carry host 0 and device -1, the same defaults Deliver uses.
constexpr Event kTick{kPollTick, 0, -1};
constexpr Event kUp{kLinkUp, 0, -1};
constexpr Event kDown{kLinkDown, 0, -1};

struct TransitionCase {
    const char* name;
    std::vector<Event> events;
    QuorralLinkState state;
    bool associated;
    std::vector<uint32_t> sent;
};

class TransitionTest : public QuorralLinkTest, public ::testing::WithParamInterface<TransitionCase> {};

// A fresh port and link per case, so every expected sent list begins with the probe the
// constructor sends.
TEST_P(TransitionTest, EndsInTheStateWithTheAssociationAndFramesExpected) {
    FakePort port;
    CQuorralLink link(port);
    for (const Event& event : GetParam().events)
        link.Deliver(event.code, event.host, event.device);
    EXPECT_EQ(link.GetState(), GetParam().state);
    EXPECT_EQ(port.Host(), GetParam().associated ? kFarHost : 0u);
    EXPECT_EQ(port.Device(), GetParam().associated ? 4 : -1);
    EXPECT_EQ(port.Sent(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionTest,
    ::testing::Values(
        TransitionCase{"ANewLinkProbes", {}, QuorralLinkState::kProbing, false, {kProbe}},
        TransitionCase{"AnAckLinksAndAssociates", {kAckFromFar}, QuorralLinkState::kLinked, true, {kProbe}},
        TransitionCase{
            "AProbeIsAnsweredByAnAck", {kProbeFromFar}, QuorralLinkState::kProbing, true, {kProbe, kProbeAck}},
        TransitionCase{"EachTickWhileProbingProbesAgain",
                       {kTick, kTick},
                       QuorralLinkState::kProbing,
                       false,
                       {kProbe, kProbe, kProbe}},
        TransitionCase{"ALinkedLinkIgnoresTicksAndAnswersProbes",
                       {kAckFromFar, kTick, kProbeFromFar},
                       QuorralLinkState::kLinked,
                       true,
                       {kProbe, kProbeAck}},
        TransitionCase{"LinkDownClearsTheAssociation", {kAckFromFar, kDown}, QuorralLinkState::kDown, false, {kProbe}},
        TransitionCase{"ProbingGoesDownToo", {kDown}, QuorralLinkState::kDown, false, {kProbe}},
        TransitionCase{"ADownLinkIgnoresTicks", {kDown, kTick}, QuorralLinkState::kDown, false, {kProbe}},
        TransitionCase{
            "LinkUpReprobesADownLink", {kAckFromFar, kDown, kUp}, QuorralLinkState::kProbing, false, {kProbe, kProbe}},
        TransitionCase{"AProbeReprobesADownLinkAndIsAnswered",
                       {kDown, kProbeFromFar},
                       QuorralLinkState::kProbing,
                       true,
                       {kProbe, kProbe, kProbeAck}},
        TransitionCase{
            "AnAckReprobesADownLink", {kDown, kAckFromFar}, QuorralLinkState::kProbing, true, {kProbe, kProbe}},
        TransitionCase{"ReprobedLinkLinksOnTheNextAck",
                       {kAckFromFar, kDown, kUp, kAckFromFar},
                       QuorralLinkState::kLinked,
                       true,
                       {kProbe, kProbe}}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST_F(QuorralLinkTest, TheAssociationTracesWhatItLearnsAndForgets) {
    testing_support::TraceCapture trace({61});
    FakePort port;
    CQuorralLink link(port);
    // The repeated ack finds the same far end, so SetLinkRemote returns false and no second
    // discovery line is written.
    link.Deliver(kProbeAck, kFarHost, 4);
    link.Deliver(kProbeAck, kFarHost, 4);
    // The constructor's clear found the port already empty and was not traced, so this link down
    // writes the only clear line.
    link.Deliver(kLinkDown);
    EXPECT_EQ(trace.Count("QuorralrxState::Input: Dev 2 is discovered to be connected to Host:0a4e0002 Dev: 4"), 1);
    EXPECT_EQ(trace.Count("QuorralrxState::Enter() : Dev 2 clear Remote associations!!"), 1);
}

TEST_F(QuorralLinkTest, ThePollTicksEveryTwoSecondsOnTheInjectedClock) {
    testing_support::WatchedClock clock;
    platform::ScopedClock installed(clock);
    FakePort probing;
    FakePort linked;
    CQuorralLink probingLink(probing);
    CQuorralLink linkedLink(linked);
    // This link is Linked before the poll starts, so ticks leave it with just its first probe.
    linkedLink.Deliver(kProbeAck, kFarHost, 4);
    CQuorralPoll poll({&probingLink, &linkedLink});
    poll.Start();
    // Eight steps of 250 ms make one period; the tick comes after the eighth.
    for (int step = 0; step < 8; ++step) {
        ASSERT_TRUE(clock.AwaitWaiter());
        // Before the eighth advance no tick has come, so only the constructor's probe has been
        // sent.
        EXPECT_EQ(probing.Sent().size(), 1u) << "step " << step;
        const uint64_t ended = clock.WaitsEnded();
        clock.Advance(250);
        ASSERT_TRUE(clock.AwaitWaitsEnded(ended + 1));
    }
    // Waiting for the scheduler to block on the clock again lets the tick after the eighth advance
    // finish before Shutdown and the checks.
    ASSERT_TRUE(clock.AwaitWaiter());
    poll.Shutdown();
    EXPECT_EQ(probing.Sent(), (std::vector<uint32_t>{kProbe, kProbe}));
    EXPECT_EQ(linked.Sent(), (std::vector<uint32_t>{kProbe}));
}

}  // namespace
