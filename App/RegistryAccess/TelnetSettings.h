// The operator console's settings: values of the subkey "Telnet" of the
// hub's settings key, with the defaults that stand when they are missing.
#pragma once

#include <cstdint>
#include <string>

class CRegKey;

inline constexpr char kTelnetSubkey[] = "Telnet";
inline constexpr char kTelnetMaxClientsValue[] = "MaxClients";
inline constexpr char kTelnetPortValue[] = "TelnetPort";
inline constexpr char kTelnetLoginValue[] = "Login";

inline constexpr std::uint32_t kDefaultTelnetMaxClients = 8;
inline constexpr std::uint32_t kDefaultTelnetPort = 123;
// The console login word used while the registry holds none.
inline constexpr char kDefaultTelnetLogin[] = "tarvel";

struct STelnetSettings {
    std::uint32_t maxClients = kDefaultTelnetMaxClients;
    std::uint32_t port = kDefaultTelnetPort;
    std::string login = kDefaultTelnetLogin;
};

// Reads the console settings below root, a CRegKey opened on the hub's
// settings key; each missing value keeps its default. Nothing is written.
STelnetSettings ReadTelnetSettings(CRegKey& root);
