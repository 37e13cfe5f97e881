// Shared pieces of the board tests: the registry keys and image file a board
// start needs, simulated boards, and bounded waits for the driver threads.
#pragma once

#include "NetAccess/NetLine.h"
#include "RegistryAccess/NetRegCommon.h"
#include "platform/Registry.h"
#include "platform/boards/SimNetwork.h"
#include "testing/BoundedWait.h"
#include "testing/RegistryValues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace netaccess_test {

// The simulated boards' names and the line states, as every board test uses them.
using platform::SimBoardConfig;
using platform::SimBoardType;
using platform::SimCircuit;
namespace st = net_line_state;

inline std::string BoardKey(std::uint32_t board) {
    return std::string(kHubSettingsKey) + "\\BOARD" + std::to_string(board);
}
inline std::string PortKey(std::uint32_t board, std::uint32_t port) {
    return BoardKey(board) + "\\PORT" + std::to_string(port);
}

using testing_support::SetRegNumber;
using testing_support::StoredRegText;

inline std::int64_t StoredNumber(const std::string& path, const char* name) {
    const platform::RegValue value = testing_support::StoredRegValue(path, name);
    if (value.data.size() != 4)
        return -1;
    return static_cast<std::int64_t>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                     static_cast<std::uint32_t>(value.data[3]) << 24);
}

// The keys a board's status is written to, and each port's circuit type.
inline void SeedBoard(std::uint32_t board, std::uint32_t circuit0, std::uint32_t circuit1) {
    SetRegNumber(BoardKey(board), "BoardEnable", 1);
    SetRegNumber(PortKey(board, 0) + "\\CIRCUIT", "CircuitType", circuit0);
    SetRegNumber(PortKey(board, 1) + "\\CIRCUIT", "CircuitType", circuit1);
    SetRegNumber(PortKey(board, 0) + "\\CIRCUIT\\PRI", "DChannelStatus", 0);
    SetRegNumber(PortKey(board, 1) + "\\CIRCUIT\\PRI", "DChannelStatus", 0);
}

// The board image where the board manager loads it from.
inline std::filesystem::path ImageFolder(const std::filesystem::path& root) {
    return root / "C" / "WINNT" / "system32" / "orvikTovra" / "images";
}
inline void WriteImage(const std::filesystem::path& root) {
    std::filesystem::create_directories(ImageFolder(root));
    std::ofstream(ImageFolder(root) / "naii.0") << "board image";
}

inline void ConfigureBoards(const std::vector<platform::SimBoardConfig>& boards) {
    platform::SimNetworkConfig config;
    config.boards = boards;
    config.readTimeoutMs = 20;
    ASSERT_TRUE(platform::SimNetwork::Instance().Configure(config));
}

// Waits (real time, at most ten seconds) until done answers true.
inline bool WaitUntil(const std::function<bool()>& done) { return testing_support::BecomesTrue(done); }

}  // namespace netaccess_test
