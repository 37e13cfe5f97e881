// The command line of objhub.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CHubOptions {
    static constexpr uint16_t kDefaultAdvertisePort = 8100;
    static constexpr uint16_t kDefaultBasePort = 7000;

    // From the settings when not given.
    std::optional<uint32_t> m_hostId;
    // Its data root and registry; the environment's when empty.
    std::string m_root;
    // The computer name it announces; the system's when empty.
    std::string m_name;
    std::optional<uint16_t> m_advertisePort;
    uint16_t m_basePort = kDefaultBasePort;
    // Trace modules whose lines are printed besides the error lines.
    std::vector<uint32_t> m_traceModules;
    // Only the usage is wanted.
    bool m_help = false;
};

// Reads the options; false with a message in error for anything it does not understand.
[[nodiscard]] bool ParseHubOptions(int argc, const char* const* argv, CHubOptions& options, std::string& error);

// The usage text.
const char* HubUsage();
