// Local connection legs switched through simulated Varix devices, read back from the devices'
// crosspoint tables; connects and disconnects run on the audio system thread.
#include "AudioTestSupport.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Connect64Local.h"
#include "HubAudio/Hybrid.h"

#include <functional>

namespace {

using audio_testing::AudioHubTest;
using audio_testing::kOwnHost;
using audio_testing::TraceCapture;

// Device 1 sits on another card: bits 16-23 of its PCM codes differ from device 0's.
constexpr const char* kTwoCards = "devices 2\npcmbase 1 65792\n";

// An endpoint of this hub outside the Varix devices, on MVIP bus timeslot `pcm`.
std::unique_ptr<Route64> BusEndpoint(int32_t pcm, int32_t channel, EndpointMode mode = EndpointMode::kPlain) {
    // The endpoint's mode defaults to plain. The caller owns the returned endpoint, and it must
    // outlive its leg or leave it first.
    auto endpoint = std::make_unique<Route64>(mode);
    EXPECT_TRUE(endpoint->Set(HostId(kOwnHost), 5, channel));
    // The timeslot set here is the code that crosspoints use for this endpoint. Route64::kNoPcm
    // gives an endpoint with no timeslot.
    endpoint->SetPcm(pcm);
    return endpoint;
}

// The channel endpoint of the device in table position `slot`.
Route64* Channel(int32_t slot, int32_t channel) { return GetVarix(slot)->GetChannel(channel); }

// Two devices on two cards. Connect and Disconnect post to the audio thread and then flush, so
// each assertion reads the finished result.
class LegTest : public AudioHubTest {
protected:
    void SetUp() override {
        AudioHubTest::SetUp();
        ASSERT_EQ(OpenHub(kTwoCards), 2);
        AudioSysStart();
    }
    void TearDown() override {
        AudioSysStop();
        AudioHubTest::TearDown();
    }

    static void Connect(Route64* a, Route64* b) {
        AudioSysConnect(a, b);
        Flush();
    }
    static void Disconnect(Route64* endpoint) {
        AudioSysDisconnect(endpoint);
        Flush();
    }
    // Waits until the audio thread has run what was posted before.
    static void Flush() {
        AudioSysCall([] {});
    }
    // Returns the simulated unit's table in its own order. The parameterised test compares it
    // entry by entry.
    static std::vector<platform::VarixCrosspoint> Crosspoints(int32_t slot) { return UnitOf(slot)->Crosspoints(); }
};

// One expected crosspoint: the device slot, the two codes, and the direction value as the
// simulated unit reports it.
struct Crosspoint {
    int32_t slot;
    uint16_t first;
    uint16_t second;
    uint16_t direction;
};

// One connect case. `mvipSlotsTaken` is how many MVIP bus slots the connected leg holds.
struct ConnectCase {
    const char* name;
    // Makes (or picks) the two endpoints; `owned` keeps those the test makes.
    std::function<std::pair<Route64*, Route64*>(std::vector<std::unique_ptr<Route64>>& owned)> endpoints;
    std::vector<Crosspoint> expected;
    int32_t mvipSlotsTaken;
};

class ConnectCaseTest : public LegTest, public ::testing::WithParamInterface<ConnectCase> {};

// Connects, checks both devices' tables, the slots taken and the shared leg, then disconnects and
// checks that nothing is left anywhere.
TEST_P(ConnectCaseTest, ConnectsThenDisconnectsLeavingNothing) {
    const ConnectCase& test = GetParam();
    std::vector<std::unique_ptr<Route64>> owned;
    auto [a, b] = test.endpoints(owned);
    Connect(a, b);

    // Two groups because the fixture opens two devices; each expected slot must be 0 or 1.
    std::vector<std::vector<platform::VarixCrosspoint>> expected(2);
    for (const Crosspoint& point : test.expected)
        expected[point.slot].push_back({point.first, point.second, point.direction});
    for (int32_t slot = 0; slot < 2; ++slot) {
        std::vector<platform::VarixCrosspoint> actual = Crosspoints(slot);
        // The size is asserted first so the loop below never reads past the expected entries.
        ASSERT_EQ(actual.size(), expected[slot].size()) << "device " << slot;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].first, expected[slot][i].first) << "device " << slot;
            EXPECT_EQ(actual[i].second, expected[slot][i].second) << "device " << slot;
            EXPECT_EQ(actual[i].direction, expected[slot][i].direction) << "device " << slot;
        }
    }
    // Example: AcrossCardsThroughMvip takes one slot, so kSlotCount - 1 slots stay free while it
    // is connected.
    EXPECT_EQ(m_managers.GetMvipMgr().CountFree(), MvipMgr::kSlotCount - test.mvipSlotsTaken);
    ASSERT_NE(a->GetLocalLeg(), nullptr);
    // Both endpoints are checked to share the same leg.
    EXPECT_EQ(a->GetLocalLeg(), b->GetLocalLeg());

    Disconnect(a);
    EXPECT_TRUE(Crosspoints(0).empty());
    EXPECT_TRUE(Crosspoints(1).empty());
    EXPECT_EQ(a->GetLocalLeg(), nullptr);
    EXPECT_EQ(b->GetLocalLeg(), nullptr);
    EXPECT_EQ(m_managers.GetMvipMgr().CountFree(), MvipMgr::kSlotCount);
    // Slot 0 is the one the across-cards case takes, and 5 is the timeslot of the bus endpoints.
    // Neither may keep an owner.
    EXPECT_EQ(m_managers.GetMvipMgr().GetOwner(0), nullptr);
    EXPECT_EQ(m_managers.GetMvipMgr().GetOwner(5), nullptr);
}

// Channel n of a device is code 0x101 + n up to channel 14 (0x10f). Channel 15 is 0x111, skipping
// 0x110, so device 1's channel 29 is 0x11f. A bus endpoint on timeslot 5 joins the device that
// holds the other endpoint directly and takes no MVIP slot. Two bus endpoints are switched on
// device 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectCaseTest,
    ::testing::Values(ConnectCase{"SameDevice",
                                  [](auto&) { return std::make_pair(Channel(0, 0), Channel(0, 1)); },
                                  {{0, 0x101, 0x102, 0}},
                                  0},
                      ConnectCase{"SkippedTimeslot",
                                  [](auto&) { return std::make_pair(Channel(0, 14), Channel(0, 15)); },
                                  {{0, 0x10f, 0x111, 0}},
                                  0},
                      // The second card's device drives the bus timeslot; the first listens to it.
                      ConnectCase{"AcrossCardsThroughMvip",
                                  [](auto&) { return std::make_pair(Channel(0, 0), Channel(1, 29)); },
                                  {{1, 0, 0x11f, 0}, {0, 0, 0x101, 1}},
                                  1},
                      ConnectCase{"EndpointToMvipTimeslot",
                                  [](auto& owned) {
                                      // `owned` keeps the made endpoint alive until the test ends,
                                      // after the disconnect.
                                      owned.push_back(BusEndpoint(5, 0));
                                      return std::make_pair(owned.back().get(), Channel(1, 2));
                                  },
                                  {{1, 5, 0x103, 0}},
                                  0},
                      ConnectCase{"TwoMvipTimeslotsOnTheFirstDevice",
                                  [](auto& owned) {
                                      owned.push_back(BusEndpoint(5, 0));
                                      owned.push_back(BusEndpoint(6, 1));
                                      return std::make_pair(owned[0].get(), owned[1].get());
                                  },
                                  {{0, 5, 6, 0}},
                                  0},
                      // An endpoint without a timeslot of its own joins the leg but is not switched:
                      // no crosspoint ties the other timeslot to a code that no endpoint carries.
                      ConnectCase{"EndpointWithoutATimeslot",
                                  [](auto& owned) {
                                      owned.push_back(BusEndpoint(5, 0));
                                      owned.push_back(BusEndpoint(Route64::kNoPcm, 1));
                                      return std::make_pair(owned[0].get(), owned[1].get());
                                  },
                                  {},
                                  0}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// Both bus endpoints carry timeslot 5. Connecting the second one through device 1 first removes
// device 0's crosspoint for that timeslot, then hands ownership of timeslot 5 to device 1.
TEST_F(LegTest, ASecondConnectOfAnOwnedTimeslotDisconnectsThePreviousOwnerFirst) {
    TraceCapture trace({0, 72});
    auto line = BusEndpoint(5, 0);
    auto sameTimeslot = BusEndpoint(5, 1);
    Connect(line.get(), Channel(0, 0));
    ASSERT_TRUE(UnitOf(0)->IsJoined(5, 0x101));
    EXPECT_EQ(m_managers.GetMvipMgr().GetOwner(5), GetVarix(0));

    Connect(sameTimeslot.get(), Channel(1, 0));
    EXPECT_TRUE(Crosspoints(0).empty());
    EXPECT_TRUE(UnitOf(1)->IsJoined(5, 0x101));
    EXPECT_EQ(m_managers.GetMvipMgr().GetOwner(5), GetVarix(1));
    EXPECT_TRUE(trace.Count("CVarix:Disconnecting pcm 0x005") > 0);
}

// b is a plain endpoint, so joining it to c takes it out of its leg with a. That leaves a with no
// leg.
TEST_F(LegTest, APlainEndpointConnectedElsewhereLeavesItsOldPartner) {
    Route64* a = Channel(0, 0);
    Route64* b = Channel(0, 1);
    Route64* c = Channel(0, 2);
    Connect(a, b);
    Connect(c, b);
    EXPECT_EQ(a->GetLocalLeg(), nullptr);
    // No crosspoint mentions 0x101, the code of a, any more.
    EXPECT_FALSE(UnitOf(0)->FindCrosspoint(0x101).has_value());
    EXPECT_TRUE(UnitOf(0)->IsJoined(0x103, 0x102));
    EXPECT_EQ(Crosspoints(0).size(), 1u);
}

// The hybrid stays in one leg with several channels: itself plus two channels makes 3 members. A
// plain member leaving leaves 2. Disconnecting the hybrid ends the leg for the channel that
// remains.
TEST_F(LegTest, AHybridJoinsSeveralEndpointsAndTheLastSharedMemberEndsTheLeg) {
    TraceCapture trace({0, 16});
    CHybrid hybrid("Studio A");
    hybrid.SetPcm(7);
    ASSERT_TRUE(hybrid.Set(HostId(kOwnHost), 6, 0));
    Connect(&hybrid, Channel(0, 0));
    Connect(&hybrid, Channel(0, 1));
    ASSERT_NE(hybrid.GetLocalLeg(), nullptr);
    EXPECT_EQ(hybrid.GetLocalLeg()->GetMemberCount(), 3u);
    EXPECT_EQ(Channel(0, 1)->GetLocalLeg(), hybrid.GetLocalLeg());
    EXPECT_TRUE(trace.Count("HYB(Studio A)::Connect()") > 0);

    // A plain member leaves; the hybrid and the other stay joined.
    Disconnect(Channel(0, 1));
    ASSERT_NE(hybrid.GetLocalLeg(), nullptr);
    EXPECT_EQ(hybrid.GetLocalLeg()->GetMemberCount(), 2u);
    EXPECT_TRUE(UnitOf(0)->IsJoined(7, 0x101));

    Disconnect(&hybrid);
    EXPECT_TRUE(trace.Count("HYB(Studio A)::Disconnect()") > 0);
    EXPECT_EQ(Channel(0, 0)->GetLocalLeg(), nullptr);
    EXPECT_TRUE(Crosspoints(0).empty());
}

// Connecting two hybrids moves channel 1 from the second's leg into the first's. Each of the two
// transfer trace lines is written once on the way.
TEST_F(LegTest, JoiningTwoHybridsMovesTheSecondOnesPartnersIntoTheFirstOnesLeg) {
    TraceCapture trace({71, 79});
    CHybrid first("A");
    CHybrid second("B");
    first.SetPcm(7);
    second.SetPcm(8);
    ASSERT_TRUE(first.Set(HostId(kOwnHost), 6, 0));
    ASSERT_TRUE(second.Set(HostId(kOwnHost), 6, 1));
    Connect(&first, Channel(0, 0));
    Connect(&second, Channel(0, 1));
    Connect(&first, &second);
    EXPECT_EQ(trace.Count("PROBLEM! Route64::TransferTo called!"), 1);
    EXPECT_EQ(trace.Count("Problem! Connect64::TransferTo called!"), 1);
    Connect64* leg = first.GetLocalLeg();
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(Channel(0, 1)->GetLocalLeg(), leg);
    EXPECT_TRUE(leg->IsMember(Channel(0, 1)));
    EXPECT_EQ(second.GetLocalLeg(), nullptr);
    Disconnect(&first);
    EXPECT_EQ(Channel(0, 0)->GetLocalLeg(), nullptr);
    EXPECT_EQ(Channel(0, 1)->GetLocalLeg(), nullptr);
    EXPECT_TRUE(Crosspoints(0).empty());
}

// The line is destroyed on the audio thread so that its destructor leaves the leg there. The later
// disconnect then finds the channel already alone.
TEST_F(LegTest, TeardownWhileTheOtherSideIsAlreadyGone) {
    auto line = BusEndpoint(5, 0);
    Route64* channel = Channel(0, 3);
    Connect(line.get(), channel);
    ASSERT_TRUE(UnitOf(0)->IsJoined(5, 0x104));

    // The line goes away first: its destructor takes it out of the leg.
    AudioSysCall([&line] { line.reset(); });
    EXPECT_EQ(channel->GetLocalLeg(), nullptr);
    EXPECT_TRUE(Crosspoints(0).empty());

    // Disconnecting the survivor afterwards finds nothing left to do.
    Disconnect(channel);
    EXPECT_EQ(channel->GetLocalLeg(), nullptr);
    EXPECT_TRUE(Crosspoints(0).empty());
}

TEST_F(LegTest, ConnectingAnEndpointToItselfIsRefused) {
    TraceCapture trace({0});
    Route64* channel = Channel(0, 0);
    // Called directly on the test thread, not through AudioSysConnect. Connecting to itself and to
    // null are each refused with one trace line.
    EXPECT_FALSE(channel->Connect(channel));
    EXPECT_FALSE(channel->Connect(nullptr));
    EXPECT_EQ(channel->GetLocalLeg(), nullptr);
    EXPECT_TRUE(Crosspoints(0).empty());
    EXPECT_EQ(trace.Count("Route64::Connect: refused"), 2);
}

// One failing device control: the trace line it should write, and whether the crosspoint exists
// after the connect and after the disconnect.
struct ControlFailure {
    const char* name;
    uint32_t code;
    const char* traceLine;
    bool crosspointAfterConnect;
    bool crosspointAfterDisconnect;
};

class ControlFailureTest : public LegTest, public ::testing::WithParamInterface<ControlFailure> {};

TEST_P(ControlFailureTest, IsTracedAndTheLegsStayConsistent) {
    const ControlFailure& test = GetParam();
    TraceCapture trace({0, 72});
    // The simulated unit fails the given control, and the 31 passed here is the number that
    // appears in the expected trace line.
    UnitOf(0)->FailControl(test.code, 31);
    Connect(Channel(0, 0), Channel(0, 1));
    // A failed connect leaves no crosspoint, and a failed disconnect leaves the crosspoint in
    // place. In both cases channel 1 still ends up outside any leg.
    EXPECT_EQ(UnitOf(0)->IsJoined(0x101, 0x102), test.crosspointAfterConnect);
    Disconnect(Channel(0, 0));
    EXPECT_EQ(UnitOf(0)->IsJoined(0x101, 0x102), test.crosspointAfterDisconnect);
    EXPECT_TRUE(trace.Count(test.traceLine) > 0);
    EXPECT_EQ(Channel(0, 1)->GetLocalLeg(), nullptr);
}

// One case fails the duplex connect control and the other fails the disconnect control.
INSTANTIATE_TEST_SUITE_P(Controls, ControlFailureTest,
                         ::testing::Values(ControlFailure{"Connect", platform::kIoctlVarixSetConnectDuplex,
                                                          "IOCTL_VARIX_SET_CONNECT_DUPLEX failed:  31", false, false},
                                           ControlFailure{"Disconnect", platform::kIoctlVarixDisconnect,
                                                          "IOCTL_VARIX_DISCONNECT failed:  31", true, true}),
                         [](const ::testing::TestParamInfo<ControlFailure>& info) {
                             // Each case is named after its `name` field.
                             return std::string(info.param.name);
                         });

}  // namespace
