// The per-data-root settings of the simulated Varix devices: the text file
// "$TOVRA_ROOT/varix.conf". Each line is a keyword with its values; '#' starts a comment:
//
//   devices 2                      how many devices exist: device numbers 0 to 1, reached by the
//                                  names "\\.\Varix0_0", "\\.\Varix0_1" (card * 4 + unit)
//   pcmbase 1 512                  device 1 answers the PCM base query with 512 (default 256)
//   fail 1                         opening device 1 fails (access denied)
//   cable 0 9100 10.7.0.2:9100     device 0 sends its HDLC frames from UDP port 9100 of this
//                                  machine to the far device's cable end at 10.7.0.2 port 9100
//
// A missing file means no devices. Lines that cannot be read are skipped and reported in
// `problems`, so that a typo never takes the other devices away.
//
// Threading: reading the settings touches nothing shared; any thread may call it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// The highest number of devices the driver names can reach (cards 0 to 63, units 0 to 3).
inline constexpr uint32_t kVarixMaxDevices = 256;
// The PCM base a unit answers when its settings name none.
inline constexpr uint32_t kVarixDefaultPcmBase = 256;

struct VarixCableSettings {
    uint16_t localPort = 0;
    // The far cable end: IPv4 address in host byte order and port.
    uint32_t farAddress = 0;
    uint16_t farPort = 0;
};

struct VarixSettings {
    uint32_t deviceCount = 0;
    std::map<uint32_t, uint32_t> pcmBases;
    std::vector<uint32_t> failingDevices;
    std::map<uint32_t, VarixCableSettings> cables;
    std::vector<std::string> problems;

    uint32_t PcmBaseOf(uint32_t device) const;
    bool FailsToOpen(uint32_t device) const;
};

// The settings file of the current data root.
std::string VarixSettingsPath();
// Reads the settings text.
VarixSettings ParseVarixSettings(const std::string& text);
// Reads the current data root's settings file.
VarixSettings LoadVarixSettings();

}  // namespace platform
