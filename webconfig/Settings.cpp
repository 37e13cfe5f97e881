// Reading the server's settings from the shared registry.
#include "webconfig/Settings.h"

#include "platform/Registry.h"
#include "webconfig/WebLog.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace webconfig {
namespace {

// A DWORD value below HKEY_LOCAL_MACHINE, or nothing when the key or value is
// missing or is not a DWORD.
std::optional<std::uint32_t> ReadDword(const char* path, const char* name) {
    platform::RegValue value;
    if (ReadMachineValue(path, name, &value) != platform::kRegSuccess || value.type != platform::REG_DWORD)
        return std::nullopt;
    std::uint32_t number = 0;
    std::memcpy(&number, value.data.data(), std::min<size_t>(value.data.size(), sizeof number));
    return number;
}

// A port number from a setting, or nothing when it is not one.
std::optional<std::uint16_t> ReadPort(const char* path, const char* name) {
    const std::optional<std::uint32_t> number = ReadDword(path, name);
    if (!number || *number == 0 || *number > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

}  // namespace

std::uint32_t ReadMachineValue(const char* path, const char* name, platform::RegValue* value) {
    platform::HKEY key = 0;
    const std::uint32_t opened = platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, path, platform::KEY_READ, &key);
    if (opened != platform::kRegSuccess)
        return opened;
    const std::uint32_t result = platform::ReadRegValue(key, name, value);
    platform::CloseRegKey(key);
    return result;
}

WebSettings ReadWebSettings(WebLog& log) {
    WebSettings settings;
    if (const std::optional<std::uint16_t> port = ReadPort(kWebConfigKey, "Port"))
        settings.port = *port;
    else
        log.Printf("Port setting not found in registry. Using default.");
    log.Printf("Port=%d", settings.port);
    settings.cookieTimeout = ReadDword(kWebConfigKey, "CookieTimeout").value_or(kDefaultCookieTimeout);
    settings.maxBody = ReadDword(kWebConfigKey, "MaxBody").value_or(kDefaultMaxBody);
    return settings;
}

std::uint16_t ReadConsolePort() {
    if (const std::optional<std::uint16_t> port = ReadPort(kWebConfigKey, "TelnetPort"))
        return *port;
    const std::string consoleKey = std::string(kHubSettingsKey) + "\\Telnet";
    return ReadPort(consoleKey.c_str(), "TelnetPort").value_or(kDefaultConsolePort);
}

}  // namespace webconfig
