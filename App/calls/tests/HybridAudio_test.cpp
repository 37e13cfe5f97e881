// A call put on air through the hub's real audio system: the line's timeslot is joined to the
// column's hybrid in the simulated Varix device's crosspoint table when the phone line reports
// its audio, moved to the other hybrid, and released when the call drops.
#include "StudioTestSupport.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/MvipMgr.h"
#include "HubAudio/RemoteConMan.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "HubAudio/tests/AudioTestSupport.h"
#include "calls/HubCallAudio.h"
#include "objects/directory/HostIdentity.h"
#include "platform/VarixDevice.h"

namespace calls_test {
namespace {

using audio_testing::kOwnHost;

class HybridAudioTest : public StudioFixture {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        ClearAudio();
        audio_testing::WriteVarixSettings(m_root, "devices 2\npcmbase 1 65792\n");
        ASSERT_EQ(OpenVarixs(), 2);
        AudioSysStart();
        StudioFixture::SetUp();
        SetCallAudio(&GetHubCallAudio());
        // The phone lines sit on channels 2 to 4 of the second device; the hybrids on MVIP
        // timeslots 5 and 6.
        for (int i = 0; i < kPhoneLines; ++i)
            nets[i]->route = GetVarix(1)->GetChannel(2 + i);
        for (int column = 0; column < 2; ++column) {
            ASSERT_TRUE(hybrids[column]->Set(HostId(kOwnHost), 5, column));
            hybrids[column]->SetPcm(5 + column);
        }
    }
    void TearDown() override {
        StudioFixture::TearDown();
        AudioSysStop();
        ClearAudio();
        SetHostIdOfThisHub(1);
    }
    static void ClearAudio() {
        CloseVarixs();
        SetSimulatedVarix(false, 0, -1);
        RemoteConMan::Instance().ResetForTest();
        MvipMgr::Instance().ResetForTest();
    }
    // The crosspoints of the second device once the audio thread has run what was posted.
    static std::vector<std::pair<uint16_t, uint16_t>> Crosspoints() {
        AudioSysCall([] {});
        std::vector<std::pair<uint16_t, uint16_t>> points;
        for (const platform::VarixCrosspoint& point : platform::FindVarixUnit(1)->Crosspoints())
            points.emplace_back(point.first, point.second);
        return points;
    }
    using Points = std::vector<std::pair<uint16_t, uint16_t>>;

    testing_support::TempRoot m_root;
};

TEST_F(HybridAudioTest, OnAirCallIsJoinedToItsColumnsHybridAndReleasedAtTheDrop) {
    RingCall(0);
    OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 0); });
    EXPECT_TRUE(Crosspoints().empty()) << "a ringing call's audio waits for the phone line";
    OnPump([&] { PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_AUDIO_READY); });
    Settle();
    EXPECT_EQ(Crosspoints(), Points({{0x103, 5}})) << "channel 2 joined to hybrid 0's timeslot";
    OnPump([&] { s->HandleSelectLine(Handle(talent), 0, 1); });
    EXPECT_EQ(Crosspoints(), Points({{0x103, 6}})) << "moved to hybrid 1";
    OnPump([&] {
        nets[0]->state = kLineIdle;
        PhoneLineOf(phoneLines[0])->PostPhLineEvent(MSG_DROP_LINE);
    });
    Settle();
    EXPECT_TRUE(Crosspoints().empty());
    OnPump([&] { EXPECT_EQ(StateOf(0), LINE_STATE_IDLE); });
}

}  // namespace
}  // namespace calls_test
