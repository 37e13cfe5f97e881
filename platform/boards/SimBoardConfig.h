// Which simulated NetAccess boards exist, read from the data root's
// "simboards.conf": each board's type, port count and circuit type, the
// loopback port of the far end's control channel and the control-read
// time-out. The Varix devices keep their own settings elsewhere.
//
// File format, one setting a line, '#' starts a comment:
//     board T1 ports=2 circuit=PRI revision=NA-PRI-T1 4.20
//     board E1 ports=1 circuit=RBS
//     control-port 7470
//     read-timeout-ms 1000
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SimBoardType : std::uint8_t { kT1, kE1, kBasicRate };
enum class SimCircuit : std::uint8_t { kRbs, kPri, kBri };

struct SimBoardConfig {
    SimBoardType type = SimBoardType::kT1;
    std::uint32_t ports = 2;  // 1 or 2
    SimCircuit circuit = SimCircuit::kPri;
    std::string revision = "NetAccess PRI simulated 1.0";
};

struct SimNetworkConfig {
    std::vector<SimBoardConfig> boards;
    std::uint16_t controlPort = 0;       // 0: no control channel
    std::uint32_t readTimeoutMs = 1000;  // a control read waits this long for an event
};

// The most boards the simulation lists.
inline constexpr std::size_t kMaxSimBoards = 4;

// The settings file under the data root.
std::string SimBoardConfigPath();

// Parses the file's text. False, with the line and reason in *error, on the
// first line it does not understand.
[[nodiscard]] bool ParseSimNetworkConfig(std::string_view text, SimNetworkConfig* config, std::string* error);

// Reads SimBoardConfigPath(); a missing file gives no boards. False (and no
// boards) when the file cannot be parsed.
[[nodiscard]] bool LoadSimNetworkConfig(SimNetworkConfig* config, std::string* error);

// B-channels of a port of this board type: 24 on T1, 31 on E1 (16 carries
// signalling), 2 on basic rate.
std::uint32_t SimChannelCount(SimBoardType type);
// Whether bchan carries calls on a port of this board type.
bool IsSimCallChannel(SimBoardType type, std::uint32_t bchan);
// The B-channel of line index line (0-based) on this kind of port: lines skip
// timeslot 16 on E1. 0 when the port has no such line.
std::uint32_t SimLineToBchan(SimBoardType type, SimCircuit circuit, std::uint32_t line);

const char* SimBoardTypeName(SimBoardType type);
const char* SimCircuitName(SimCircuit circuit);

}  // namespace platform
