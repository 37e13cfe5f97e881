// The settings of the console service, values of the hub's settings key with their defaults.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kAPPortValue[] = "APPort";
inline constexpr char kAPMaxConnectionsValue[] = "APMaxConnections";
inline constexpr char kAPMaxSessionsValue[] = "APMaxSessions";
inline constexpr char kMasterUserPrefixValue[] = "MasterUserPrefix";

inline constexpr uint32_t kDefaultAPPort = 9998;
inline constexpr uint32_t kDefaultAPMaxConnections = 32;
inline constexpr uint32_t kDefaultAPMaxSessions = 512;
// Users whose names begin with this text (any case) skip the show passwords once logged in.
inline constexpr char kDefaultMasterUserPrefix[] = "brascot";

struct SAPSettings {
    // 0: no console service.
    uint16_t port = kDefaultAPPort;
    uint32_t maxConnections = kDefaultAPMaxConnections;
    uint32_t maxSessions = kDefaultAPMaxSessions;
    std::string masterUserPrefix = kDefaultMasterUserPrefix;
};

// Reads the settings from the hub's settings key; a missing value keeps its default, and a port
// above 65535 is refused with a trace and the default kept.
SAPSettings ReadAPSettings();
// The settings of values as read (for the callers that have them at hand).
SAPSettings MakeAPSettings(uint32_t port, uint32_t maxConnections, uint32_t maxSessions, const char* prefix);
