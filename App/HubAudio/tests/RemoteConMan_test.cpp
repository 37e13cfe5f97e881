// The remote connection manager on its own hub: the endpoint registry, the local tone device,
// connects by reference, spans on the links and reclaiming a dead host's channels.
#include "AudioTestSupport.h"

namespace {

using audio_testing::AudioHubTest;
using audio_testing::kOwnHost;
using audio_testing::TraceCapture;

constexpr uint32_t kHostB = 0x0A000002;
constexpr uint32_t kHostC = 0x0A000003;

NodeAddress Address(int32_t device, int32_t channel, uint32_t host = kOwnHost) {
    NodeAddress address;
    EXPECT_TRUE(address.Set(HostId(host), device, channel));
    return address;
}

class RemoteConManTest : public AudioHubTest {
protected:
    RemoteConMan& m_manager = m_managers.GetRemoteConMan();
};

// Each device has 30 channels, so the 31st endpoint is one more than device 40 can hold.
TEST_F(RemoteConManTest, TheFirst30EndpointsOfADeviceGetChannels0To29AndThe31stIsRefused) {
    std::vector<std::unique_ptr<Route64>> endpoints;
    for (int32_t i = 0; i < 31; ++i)
        endpoints.push_back(std::make_unique<Route64>(EndpointMode::kPlain));
    for (int32_t i = 0; i < 30; ++i) {
        // Each registration takes the next free channel of device 40 and writes the full address
        // into the endpoint, so the i-th endpoint matches channel i on this hub.
        ASSERT_TRUE(m_manager.RegisterRoute64(40, endpoints[i].get()));
        EXPECT_TRUE(endpoints[i]->Matches(HostId(kOwnHost), 40, i));
    }
    TraceCapture trace({0});
    EXPECT_FALSE(m_manager.RegisterRoute64(40, endpoints[30].get()));
    EXPECT_EQ(trace.Count("ERROR: RemoteConMan::RegisterRoute64: Channel count exceeded for DevIndex 40"), 1);
    // A refused endpoint is left with no address at all.
    EXPECT_FALSE(endpoints[30]->IsSet());
    for (int32_t device : {-1, 73, 253})
        EXPECT_FALSE(m_manager.RegisterRoute64(device, endpoints[30].get()));
    EXPECT_FALSE(m_manager.RegisterRoute64(0, nullptr));
    EXPECT_EQ(trace.Count("RemoteConMan::RegisterRoute64: ERROR! Registering Route64 out of range!"), 4);
}

TEST_F(RemoteConManTest, AnEndpointThatGoesAwayIsNoLongerFoundAndKeepsTheOthersChannels) {
    Route64 first(EndpointMode::kPlain);
    Route64 third(EndpointMode::kPlain);
    {
        Route64 second(EndpointMode::kPlain);
        ASSERT_TRUE(m_manager.RegisterRoute64(12, &first));
        ASSERT_TRUE(m_manager.RegisterRoute64(12, &second));
        ASSERT_TRUE(m_manager.RegisterRoute64(12, &third));
        // FindRoute64 looks an endpoint up by device index and channel.
        EXPECT_EQ(m_manager.FindRoute64(12, 1), &second);
    }
    // When second is destroyed, its channel 1 is no longer found. Third keeps channel 2 and is not
    // moved down, so the other endpoints' addresses stay valid.
    EXPECT_EQ(m_manager.FindRoute64(12, 1), nullptr);
    EXPECT_EQ(m_manager.FindRoute64(12, 2), &third);
    TraceCapture trace({0});
    // ConnectByRef resolves both addresses through the registry. The first address names the
    // emptied channel 1, so the trace for the first lookup (CbR1) reports it.
    EXPECT_FALSE(m_manager.ConnectByRef(Address(12, 1), Address(12, 0)));
    EXPECT_EQ(trace.Count("RCM: CbR1 - No audio devices match channel index 1 on device 12"), 1);
}

TEST_F(RemoteConManTest, DeviceIndexesRunFrom0To72) {
    for (int32_t index = 0; index < RemoteConMan::kDeviceCount; ++index)
        ASSERT_EQ(m_manager.AllocDevice(), index);
    EXPECT_EQ(m_manager.AllocDevice(), -1);
}

TEST_F(RemoteConManTest, ConnectByRefJoinsTwoRegisteredEndpointsIncludingTheLocalTones) {
    // Opening the Varix takes device index 0, so the tones are registered under the next index.
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    Route64 tones[4] = {Route64(EndpointMode::kShared), Route64(EndpointMode::kShared), Route64(EndpointMode::kShared),
                        Route64(EndpointMode::kShared)};
    const int32_t toneDevice = m_manager.AllocDevice();
    for (int32_t i = 0; i < 4; ++i) {
        tones[i].SetPcm(40 + i);
        ASSERT_TRUE(m_manager.RegisterRoute64(toneDevice, &tones[i]));
        m_manager.SetLocalToneEndpoint(i + 1, &tones[i]);
    }
    TraceCapture trace({77});
    // The local tone address is resolved through the table that SetLocalToneEndpoint fills. Tone 2
    // and Varix channel 5 are both on this hub, so they are joined locally and no span is
    // involved.
    EXPECT_TRUE(m_manager.ConnectByRef(Address(NodeAddress::kLocalToneDevice, 2), Address(0, 5)));
    EXPECT_EQ(trace.Count("RCM - local connect successful"), 1);
    EXPECT_TRUE(UnitOf(0)->IsJoined(41, 0x106));
    // After the connect, both ends share one local leg.
    EXPECT_EQ(tones[1].GetLocalLeg(), GetVarix(0)->GetChannel(5)->GetLocalLeg());

    // Disconnecting by the Varix channel's address alone removes the crosspoint and also clears
    // the leg held by the tone.
    m_manager.DisconnectByRef(Address(0, 5));
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    EXPECT_EQ(tones[1].GetLocalLeg(), nullptr);
    for (Route64& tone : tones)
        m_manager.UnregisterRoute64(&tone);
}

// One refused connect: the two addresses and the trace line expected exactly once. The name
// becomes the instantiated test's suffix.
struct RefusedConnect {
    const char* name;
    NodeAddress a;
    NodeAddress b;
    const char* traceLine;
};

class RefusedConnectTest : public RemoteConManTest, public ::testing::WithParamInterface<RefusedConnect> {};

TEST_P(RefusedConnectTest, IsTracedAndChangesNothing) {
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    TraceCapture trace({0, 77});
    EXPECT_FALSE(m_manager.ConnectByRef(GetParam().a, GetParam().b));
    EXPECT_EQ(trace.Count(GetParam().traceLine), 1);
    // A refused connect leaves the device without a crosspoint and channel 0 without a leg.
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
    EXPECT_EQ(GetVarix(0)->GetChannel(0)->GetLocalLeg(), nullptr);
}

// NoDevice uses an unset address. UnknownTone asks for tone 5, which is not in the tone table. In
// the last two cases device 9 has nothing registered; CbR1 or CbR2 tells whether the first or the
// second address failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnectTest,
    ::testing::Values(RefusedConnect{"NoDevice", NodeAddress(), Address(0, 0), "RCM: Device Index out of bounds"},
                      RefusedConnect{"UnknownTone", Address(NodeAddress::kLocalToneDevice, 5), Address(0, 0),
                                     "Unknown LOCAL_TONE_DEVICE requested: 5"},
                      RefusedConnect{"EmptyDevice", Address(9, 0), Address(0, 0),
                                     "RCM: CbR1 - No audio devices registered for device index 9"},
                      RefusedConnect{"EmptyDeviceSecond", Address(0, 0), Address(9, 1),
                                     "RCM: CbR2 - No audio devices registered for device index 9"}),
    [](const ::testing::TestParamInfo<RefusedConnect>& info) { return std::string(info.param.name); });

TEST_F(RemoteConManTest, AllocSpanTakesTheLowestFreeChannelOfTheLinkToTheRequester) {
    ASSERT_EQ(OpenHub("devices 2\n"), 2);
    // Device 1's link now leads to kHostB's device 6. Device 0 has no link, so only device 1 can
    // serve kHostB.
    ASSERT_TRUE(GetVarix(1)->SetRemote(kHostB, 6));
    TraceCapture trace({0, 77});

    // AllocSpan finds the device linked to the requester and takes its lowest free channel. The
    // near end is this hub's device 1, channel 0, and the far end is the host's device 6 on the
    // same channel.
    Span span = m_manager.AllocSpan(kHostB);
    EXPECT_TRUE(span.m_near.Matches(HostId(kOwnHost), 1, 0));
    EXPECT_TRUE(span.m_far.Matches(HostId(kHostB), 6, 0));
    // A reference other than 0 marks a granted span. A refused one has reference 0 and unset ends.
    EXPECT_NE(span.m_nReference, 0u);
    EXPECT_EQ(trace.Count("DevNum = 1, ChanNum = 0, DestinationDevNum=6, Requester=0a000002"), 1);

    // No device links to kHostC.
    Span none = m_manager.AllocSpan(kHostC);
    EXPECT_EQ(none.m_nReference, 0u);
    EXPECT_FALSE(none.m_near.IsSet());
    EXPECT_EQ(trace.Count("RemoteConMan: Cannot find link to host 0a000003"), 1);

    // Channels 1 to 29 follow in order, so the next request finds all 30 taken.
    for (int32_t channel = 1; channel < 30; ++channel)
        ASSERT_EQ(m_manager.AllocSpan(kHostB).m_near.GetChannel(), channel);
    Span full = m_manager.AllocSpan(kHostB);
    EXPECT_FALSE(full.m_near.IsSet());
    EXPECT_FALSE(full.m_far.IsSet());
    EXPECT_EQ(trace.Count("RemoteConMan: No channels free on link to host 0a000002"), 1);

    // Freeing channel 7 makes it the lowest free channel, so the next span reuses it.
    m_manager.FreeSpan(Address(1, 7));
    EXPECT_EQ(trace.Count("Freeing span: DevIdx = 1, ChanIdx = 7"), 1);
    EXPECT_EQ(m_manager.AllocSpan(kHostB).m_near.GetChannel(), 7);
    // An unset address is ignored without the freeing trace, so the count stays at 1.
    m_manager.FreeSpan(NodeAddress());
    EXPECT_EQ(trace.Count("Freeing span"), 1);
}

TEST_F(RemoteConManTest, HostDiedReclaimsExactlyTheChannelsThatHostAskedFor) {
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    CVarix* device = GetVarix(0);
    // AllocChan takes the lowest free channel and records the requesting host as its owner.
    EXPECT_EQ(device->AllocChan(kHostB), 0);
    EXPECT_EQ(device->AllocChan(kHostC), 1);
    EXPECT_EQ(device->AllocChan(kHostB), 2);
    // Channel 2 carries a call: its endpoint is joined to channel 10.
    ASSERT_TRUE(device->GetChannel(2)->Connect(device->GetChannel(10)));
    TraceCapture trace({73});
    // Only the channels kHostB owns, 0 and 2, are freed; kHostC's channel 1 stays. Channel 2's
    // join to channel 10 is taken down as well, which leaves no crosspoints.
    m_manager.HostDied(kHostB);
    EXPECT_FALSE(device->IsChannelUsed(0));
    EXPECT_TRUE(device->IsChannelUsed(1));
    EXPECT_FALSE(device->IsChannelUsed(2));
    EXPECT_EQ(trace.Count("INFO:: HostDied( ) reclaiming dev 0, chan 0 upon the death of host 0a000002"), 1);
    EXPECT_EQ(trace.Count("INFO:: HostDied( ) reclaiming dev 0, chan 2 upon the death of host 0a000002"), 1);
    EXPECT_EQ(trace.Count("reclaiming"), 2);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());
}

TEST_F(RemoteConManTest, FreeChanOutOfBoundsIsTracedAndIgnored) {
    ASSERT_EQ(OpenHub("devices 1\n"), 1);
    TraceCapture trace({73});
    // -1 and 30 lie just outside channels 0 to 29. Both are traced, which the substring count
    // below confirms.
    for (int32_t channel : {-1, 30})
        GetVarix(0)->FreeChan(channel);
    EXPECT_EQ(trace.Count("Error: QuorralCardHandler::FreeChan chan out of bounds: 30"), 1);
    EXPECT_EQ(trace.Count("chan out of bounds"), 2);
}

}  // namespace
