// Shared pieces of the audio switching tests: a trace capture, and a hub whose Varix devices
// are simulated in a fresh data root, with a fresh MVIP manager and remote connection manager of
// its own, and the device table cleared before and after each test.
#pragma once

#include "HubAudio/AudioManagers.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "platform/VarixDevice.h"
#include "testing/TempRoot.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace audio_testing {

using testing_support::TraceCapture;

inline constexpr uint32_t kOwnHost = 0x0A000001;

// Writes the data root's Varix settings.
inline void WriteVarixSettings(const testing_support::TempRoot& root, const std::string& text) {
    std::ofstream(root.Path() / "varix.conf") << text;
}

// A hub with simulated devices: `settings` is the varix.conf text; the devices are opened in
// SetUp by OpenHub.
class AudioHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CGlobalObjDirectory::GetInstance();
        ClearAudio();
    }
    void TearDown() override {
        ClearAudio();
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // Opens the devices that the settings text describes; returns their number.
    int32_t OpenHub(const std::string& settings) {
        WriteVarixSettings(m_root, settings);
        return OpenVarixs();
    }

    static void ClearAudio() {
        CloseVarixs();
        SetSimulatedVarix(false, 0, -1);
    }

    // The simulated unit behind the device in table position `slot`.
    static std::shared_ptr<platform::VarixUnit> UnitOf(int32_t slot) {
        return platform::FindVarixUnit(static_cast<uint32_t>(slot));
    }
    // The 12-bit PCM code of a channel of the device in table position `slot`.
    static uint16_t PcmOf(int32_t slot, int32_t channel) {
        return static_cast<uint16_t>(GetVarix(slot)->GetChannel(channel)->GetPcm() & 0xfff);
    }

    testing_support::TempRoot m_root;
    // Made for each test, as the hub's start-up makes them, and gone after its teardown.
    CAudioManagers m_managers;
};

}  // namespace audio_testing
