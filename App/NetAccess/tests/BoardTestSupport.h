// Shared pieces of the board tests: the registry keys and image file a board
// start needs, simulated boards, and bounded waits for the driver threads.
#pragma once

#include "RegistryAccess/NetRegCommon.h"
#include "platform/Registry.h"
#include "platform/boards/SimNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace netaccess_test {

inline std::string BoardKey(std::uint32_t board) {
    return std::string(kHubSettingsKey) + "\\BOARD" + std::to_string(board);
}
inline std::string PortKey(std::uint32_t board, std::uint32_t port) {
    return BoardKey(board) + "\\PORT" + std::to_string(port);
}

inline void SetNumber(const std::string& path, const char* name, std::uint32_t value) {
    platform::HKEY key = 0;
    ASSERT_EQ(platform::kRegSuccess, platform::CreateRegKey(platform::HKEY_LOCAL_MACHINE, path.c_str(),
                                                            platform::KEY_ALL_ACCESS, &key, nullptr));
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    ASSERT_EQ(platform::kRegSuccess, platform::SetRegValue(key, name, platform::REG_DWORD, data, 4));
    platform::CloseRegKey(key);
}

inline platform::RegValue Stored(const std::string& path, const char* name) {
    platform::HKEY key = 0;
    platform::RegValue value;
    if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) ==
        platform::kRegSuccess) {
        static_cast<void>(platform::ReadRegValue(key, name, &value));
        platform::CloseRegKey(key);
    }
    return value;
}
inline std::string StoredText(const std::string& path, const char* name) {
    const platform::RegValue value = Stored(path, name);
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}
inline std::int64_t StoredNumber(const std::string& path, const char* name) {
    const platform::RegValue value = Stored(path, name);
    if (value.data.size() != 4)
        return -1;
    return static_cast<std::int64_t>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                     static_cast<std::uint32_t>(value.data[3]) << 24);
}

// The keys a board's status is written to, and each port's circuit type.
inline void SeedBoard(std::uint32_t board, std::uint32_t circuit0, std::uint32_t circuit1) {
    SetNumber(BoardKey(board), "BoardEnable", 1);
    SetNumber(PortKey(board, 0) + "\\CIRCUIT", "CircuitType", circuit0);
    SetNumber(PortKey(board, 1) + "\\CIRCUIT", "CircuitType", circuit1);
    SetNumber(PortKey(board, 0) + "\\CIRCUIT\\PRI", "DChannelStatus", 0);
    SetNumber(PortKey(board, 1) + "\\CIRCUIT\\PRI", "DChannelStatus", 0);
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
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace netaccess_test
