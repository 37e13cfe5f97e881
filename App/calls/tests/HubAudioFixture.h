// A studio fixture over the hub's real audio system: two simulated Varix devices in a fresh data
// root, a fresh MVIP manager and remote connection manager, the audio system thread, the hub's call audio installed,
// the phone lines on channels 2 to 4 of the second device and the studio's hybrids on MVIP timeslots 5 and 6.
#pragma once

#include "StudioTestSupport.h"

#include "HubAudio/AudioManagers.h"
#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "HubAudio/tests/AudioTestSupport.h"
#include "calls/HubCallAudio.h"
#include "objects/directory/HostIdentity.h"
#include "platform/VarixDevice.h"

#include <utility>
#include <vector>

namespace calls_test {

class HubAudioFixture : public StudioFixture {
protected:
    using Points = std::vector<std::pair<uint16_t, uint16_t>>;

    void SetUp() override {
        SetHostIdOfThisHub(audio_testing::kOwnHost);
        ClearAudio();
        audio_testing::WriteVarixSettings(m_root, "devices 2\npcmbase 1 65792\n");
        ASSERT_EQ(OpenVarixs(), 2);
        AudioSysStart();
        StudioFixture::SetUp();
        SetCallAudio(&m_callAudio);
        for (int i = 0; i < kPhoneLines; ++i)
            nets[i]->route = GetVarix(1)->GetChannel(2 + i);
        for (int column = 0; column < 2; ++column) {
            ASSERT_TRUE(hybrids[column]->Set(HostId(audio_testing::kOwnHost), 5, column));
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
    }
    // The crosspoints of a device (the second by default) once the audio thread has run what was
    // posted.
    static Points Crosspoints(int unit = 1) {
        AudioSysCall([] {});
        Points points;
        for (const platform::VarixCrosspoint& point : platform::FindVarixUnit(unit)->Crosspoints())
            points.emplace_back(point.first, point.second);
        return points;
    }

    testing_support::TempRoot m_root;
    // Made for each test, as the hub's start-up makes them, and gone after its teardown.
    CAudioManagers m_managers;
    CHubCallAudio m_callAudio;
};

}  // namespace calls_test
