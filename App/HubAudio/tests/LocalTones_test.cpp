// This hub's own audio endpoints as start-up makes them: the ring receivers on timeslots 253 and
// 254 and the four tones beside them under the first device index, each tone on a timeslot of its
// own and reached through the local tone device; and the ringing sound that a studio of this hub
// plays from those channels.
#include "AudioTestSupport.h"

#include "HubAudio/LocalTones.h"
#include "objects/directory/ObjDirLock.h"

namespace {

using audio_testing::AudioHubTest;
using audio_testing::kOwnHost;
using audio_testing::TraceCapture;

// A studio of this hub, as the directory holds it.
class LocalStudio final : public CNetObj {
public:
    LocalStudio() : CNetObj(OT_STUDIO) {}
    void Dispatch(CMessage&) override {}
};

class LocalTonesTest : public AudioHubTest {
protected:
    void SetUp() override {
        AudioHubTest::SetUp();
        // Start-up's order: the device index of the receivers and tones comes before the Varix
        // devices take theirs.
        m_device = m_managers.GetRemoteConMan().AllocDevice();
        ASSERT_EQ(m_device, MvipMgr::kRingSourceDevice);
        ASSERT_EQ(OpenHub("devices 1\n"), 1);
        ASSERT_TRUE(m_managers.GetMvipMgr().RegisterRingReceivers(m_device));
        ASSERT_TRUE(m_tones->Register(m_device));
        ASSERT_TRUE(m_tones->TakeTimeslots());
    }
    void TearDown() override {
        m_tones.reset();
        AudioHubTest::TearDown();
    }

    int32_t m_device = -1;
    std::unique_ptr<CLocalTones> m_tones = std::make_unique<CLocalTones>(m_managers);
};

TEST_F(LocalTonesTest, TonesSitBesideTheRingReceiversOnTimeslotsOfTheirOwn) {
    MvipMgr& mvip = m_managers.GetMvipMgr();
    EXPECT_FALSE(mvip.ReserveSlot(MvipMgr::kRingReceiverPcmA)) << "kept for the ring receivers";
    EXPECT_FALSE(mvip.ReserveSlot(MvipMgr::kRingReceiverPcmB));
    for (int32_t number = 1; number <= CLocalTones::kCount; ++number) {
        SCOPED_TRACE(number);
        // The receivers hold channels 0 and 1; tone n is channel n + 1 and took the n-th free slot.
        EXPECT_TRUE(m_tones->Tone(number).Matches(HostId(kOwnHost), m_device, number + 1));
        EXPECT_EQ(m_tones->Tone(number).GetPcm(), number - 1);
        NodeAddress address;
        ASSERT_TRUE(address.Set(HostId(kOwnHost), NodeAddress::kLocalToneDevice, number));
        ASSERT_TRUE(m_managers.GetRemoteConMan().TranslateSpecialR64(address));
        EXPECT_TRUE(address.Matches(HostId(kOwnHost), m_device, number + 1));
    }
    // The busy tone joined to a Varix channel by reference, as a line's far hub asks for it.
    NodeAddress busyTone;
    NodeAddress channel;
    ASSERT_TRUE(busyTone.Set(HostId(kOwnHost), NodeAddress::kLocalToneDevice, 3));
    ASSERT_TRUE(channel.Set(HostId(kOwnHost), GetVarix(0)->GetDeviceIndex(), 4));
    EXPECT_TRUE(m_managers.GetRemoteConMan().ConnectByRef(busyTone, channel));
    EXPECT_TRUE(UnitOf(0)->IsJoined(2, PcmOf(0, 4)));
    GetVarix(0)->GetChannel(4)->Disconnect();

    m_tones.reset();
    EXPECT_EQ(mvip.CountFree(), MvipMgr::kSlotCount - 2) << "the tones gave their slots back";
    EXPECT_EQ(m_managers.GetRemoteConMan().FindRoute64(m_device, 2), nullptr);
}

TEST_F(LocalTonesTest, AStudioOfThisHubPlaysTheRingingSoundFromItsOwnChannels) {
    MvipMgr& mvip = m_managers.GetMvipMgr();
    LocalStudio studio;
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(&studio), 0));
    }
    mvip.SetStarted(true);
    TraceCapture trace({0, 75});
    mvip.FindRingingSource();
    EXPECT_EQ(trace.Count("INFO:: Found Ringing sound source at Studio IP 10.0.0.1"), 1);
    EXPECT_EQ(trace.Count("Invalid NodeAddress"), 0);
    EXPECT_EQ(mvip.GetRingSourceHost(), kOwnHost);
    // Channels 3 and 2 of device 0 are tones 2 and 1; each plays into its ring receiver.
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), m_tones->Tone(2).GetPcm());
    EXPECT_EQ(mvip.GetRingOutlet(1).GetPcm(), m_tones->Tone(1).GetPcm());
    EXPECT_TRUE(UnitOf(0)->IsJoined(MvipMgr::kRingReceiverPcmA, 1));
    EXPECT_TRUE(UnitOf(0)->IsJoined(MvipMgr::kRingReceiverPcmB, 0));
    mvip.FindRingingSource();
    EXPECT_EQ(trace.Count("Looking for ringing audio source.."), 1) << "a found sound is not looked for again";

    // A ringing line on timeslot 9 hears the sound; when it stops ringing the sound leaves it.
    Route64 line(EndpointMode::kPlain);
    line.SetPcm(9);
    ASSERT_TRUE(line.Set(HostId(kOwnHost), 9, 0));
    mvip.ConnectRingSound(&line);
    EXPECT_TRUE(UnitOf(0)->IsJoined(1, 9));
    line.Disconnect();
    EXPECT_FALSE(UnitOf(0)->IsJoined(1, 9));
    EXPECT_EQ(mvip.GetRingOutlet(0).GetPcm(), m_tones->Tone(2).GetPcm()) << "kept for the next ring";

    CObjDirWriteLock directory;
    EXPECT_TRUE(directory->UnregisterObj(HNetObj(&studio)));
}

// Every line that rings hears the ringing sound at once, and the tone keeps playing into its ring
// receiver throughout; when the lines stop ringing the table is the idle table again. The same
// tone, asked for by another hub, reaches the span channel too.
TEST_F(LocalTonesTest, EveryRingingLineHearsTheSoundAtOnceAndTheIdleTableComesBack) {
    MvipMgr& mvip = m_managers.GetMvipMgr();
    LocalStudio studio;
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(&studio), 0));
    }
    mvip.SetStarted(true);
    mvip.FindRingingSource();
    const int32_t tone = m_tones->Tone(2).GetPcm();
    ASSERT_EQ(mvip.GetRingOutlet(0).GetPcm(), tone);
    const std::vector<platform::VarixCrosspoint> idle = UnitOf(0)->Crosspoints();
    ASSERT_TRUE(UnitOf(0)->IsJoined(MvipMgr::kRingReceiverPcmA, tone));

    std::vector<std::unique_ptr<Route64>> lines;
    for (int32_t pcm : {9, 10, 11}) {
        lines.push_back(std::make_unique<Route64>(EndpointMode::kPlain));
        lines.back()->SetPcm(pcm);
        ASSERT_TRUE(lines.back()->Set(HostId(kOwnHost), 9, pcm));
        mvip.ConnectRingSound(lines.back().get());
    }
    for (int32_t pcm : {9, 10, 11})
        EXPECT_TRUE(UnitOf(0)->IsJoined(tone, pcm)) << pcm << " rings and hears the sound";
    EXPECT_TRUE(UnitOf(0)->IsJoined(MvipMgr::kRingReceiverPcmA, tone));
    // Another hub asks for the tone on a span channel while the lines ring.
    NodeAddress ringTone;
    NodeAddress span;
    ASSERT_TRUE(ringTone.Set(HostId(kOwnHost), NodeAddress::kLocalToneDevice, 2));
    ASSERT_TRUE(span.Set(HostId(kOwnHost), GetVarix(0)->GetDeviceIndex(), 4));
    ASSERT_TRUE(m_managers.GetRemoteConMan().ConnectByRef(ringTone, span));
    EXPECT_TRUE(UnitOf(0)->IsJoined(tone, PcmOf(0, 4))) << "the tone reaches the span";
    EXPECT_TRUE(UnitOf(0)->IsJoined(MvipMgr::kRingReceiverPcmA, tone));

    lines[0]->Disconnect();
    EXPECT_FALSE(UnitOf(0)->IsJoined(tone, 9));
    EXPECT_TRUE(UnitOf(0)->IsJoined(tone, 10)) << "the others still ring";
    EXPECT_TRUE(UnitOf(0)->IsJoined(tone, 11));
    GetVarix(0)->GetChannel(4)->Disconnect();
    for (const std::unique_ptr<Route64>& line : lines)
        line->Disconnect();
    const std::vector<platform::VarixCrosspoint> after = UnitOf(0)->Crosspoints();
    EXPECT_EQ(platform::FormatVarixCrosspoints(after), platform::FormatVarixCrosspoints(idle));
    mvip.ConnectRingSound(lines[1].get());
    EXPECT_TRUE(UnitOf(0)->IsJoined(tone, 10)) << "the next ring hears it again";
    lines[1]->Disconnect();

    CObjDirWriteLock directory;
    EXPECT_TRUE(directory->UnregisterObj(HNetObj(&studio)));
}

}  // namespace
