// The server's settings: values of the key WebConfig below the hub's settings
// key, read once at start, and the console port that the `telnet` command
// uses, read for each command so that a changed setting takes effect at once.
#pragma once

#include <cstdint>

namespace platform {
struct RegValue;
}

namespace webconfig {

class WebLog;

// HKEY_LOCAL_MACHINE paths of the hub's settings and of the server's own.
inline constexpr char kHubSettingsKey[] = "Software\\Orvik Systems\\Tovra";
inline constexpr char kWebConfigKey[] = "Software\\Orvik Systems\\Tovra\\WebConfig";

inline constexpr std::uint16_t kDefaultPort = 80;
inline constexpr std::uint32_t kDefaultCookieTimeout = 28800;  // seconds; 0: a login never expires
inline constexpr std::uint32_t kDefaultMaxBody = 1024 * 1024;  // bytes of a form post
inline constexpr std::uint16_t kDefaultConsolePort = 123;

struct WebSettings {
    std::uint16_t port = kDefaultPort;
    std::uint32_t cookieTimeout = kDefaultCookieTimeout;
    std::uint32_t maxBody = kDefaultMaxBody;
};

// Reads the value `name` of the key `path` below HKEY_LOCAL_MACHINE: the
// registry's result of opening the key (kRegNotFound when it is missing), else
// of reading the value.
[[nodiscard]] std::uint32_t ReadMachineValue(const char* path, const char* name, platform::RegValue* value);

// Reads "Port", "CookieTimeout" and "MaxBody", tracing the port and any
// default that stands in for a missing port.
WebSettings ReadWebSettings(WebLog& log);

// The TCP port of the hub's console: WebConfig "TelnetPort" when set, else
// the console's own "Telnet\TelnetPort", else 123.
std::uint16_t ReadConsolePort();

}  // namespace webconfig
