// Reading the per-data-root settings of the simulated Varix devices.
#include "platform/VarixSettings.h"

#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// The whole text must be decimal digits: empty text, trailing characters or overflow fail. The
// limit is inclusive, so "255" passes with limit 255 and "256" fails. `value` is left unchanged on
// failure.
bool ParseNumber(const std::string& text, uint32_t& value, uint32_t limit) {
    uint32_t parsed = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || last != end || parsed > limit)
        return false;
    value = parsed;
    return true;
}

bool ParseIPv4(const std::string& text, uint32_t& address) {
    std::istringstream parts(text);
    std::string part;
    uint32_t result = 0;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        uint32_t octet = 0;
        if (++count > 4 || !ParseNumber(part, octet, 255))
            return false;
        result = (result << 8) | octet;
    }
    if (count != 4)
        return false;
    address = result;
    return true;
}

bool ParseCable(const std::vector<std::string>& words, uint32_t& device, VarixCableSettings& cable) {
    if (words.size() != 4)
        return false;
    uint32_t localPort = 0;
    uint32_t farPort = 0;
    // The last colon separates the far port from the address.
    size_t colon = words[3].rfind(':');
    if (!ParseNumber(words[1], device, kVarixMaxDevices - 1) || !ParseNumber(words[2], localPort, 65535) ||
        colon == std::string::npos || !ParseIPv4(words[3].substr(0, colon), cable.farAddress) ||
        !ParseNumber(words[3].substr(colon + 1), farPort, 65535) || localPort == 0 || farPort == 0)
        return false;
    cable.localPort = static_cast<uint16_t>(localPort);
    cable.farPort = static_cast<uint16_t>(farPort);
    return true;
}

// Applies one line's words; false when the line is not understood.
bool ApplyLine(const std::vector<std::string>& words, VarixSettings& settings) {
    // The caller passes only non-empty word lists, so words[0] always exists.
    const std::string& keyword = words[0];
    uint32_t device = 0;
    if (keyword == "devices")
        return words.size() == 2 && ParseNumber(words[1], settings.deviceCount, kVarixMaxDevices);
    if (keyword == "pcmbase") {
        uint32_t base = 0;
        if (words.size() != 3 || !ParseNumber(words[1], device, kVarixMaxDevices - 1) ||
            !ParseNumber(words[2], base, 0xFFFFFFFF))
            return false;
        // A later line for the same device overwrites an earlier one, as it does for cables.
        settings.pcmBases[device] = base;
        return true;
    }
    if (keyword == "fail") {
        if (words.size() != 2 || !ParseNumber(words[1], device, kVarixMaxDevices - 1))
            return false;
        // A repeated "fail" line is stored twice, which FailsToOpen treats the same as once.
        settings.failingDevices.push_back(device);
        return true;
    }
    if (keyword == "cable") {
        VarixCableSettings cable;
        if (!ParseCable(words, device, cable))
            return false;
        settings.cables[device] = cable;
        return true;
    }
    return false;
}

}  // namespace

uint32_t VarixSettings::PcmBaseOf(uint32_t device) const {
    auto found = pcmBases.find(device);
    // A device without a "pcmbase" line gets kVarixDefaultPcmBase.
    return found != pcmBases.end() ? found->second : kVarixDefaultPcmBase;
}

bool VarixSettings::FailsToOpen(uint32_t device) const {
    return std::find(failingDevices.begin(), failingDevices.end(), device) != failingDevices.end();
}

std::string VarixSettingsPath() { return DataRoot() + "/varix.conf"; }

VarixSettings ParseVarixSettings(const std::string& text) {
    VarixSettings settings;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Everything from '#' on is a comment. For example, "devices 4 # two cards" yields the
        // words "devices" and "4".
        line = line.substr(0, line.find('#'));
        std::istringstream wordStream(line);
        std::vector<std::string> words;
        for (std::string word; wordStream >> word;)
            words.push_back(word);
        if (words.empty())
            continue;
        // A line that is not understood is recorded in `problems` and skipped, and parsing goes
        // on. The line number counts every line, blank ones included.
        if (!ApplyLine(words, settings))
            settings.problems.push_back("line " + std::to_string(number) + ": " + line);
    }
    return settings;
}

VarixSettings LoadVarixSettings() {
    std::ifstream file(VarixSettingsPath());
    // A missing or unreadable file gives default settings rather than an error.
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseVarixSettings(text.str());
}

}  // namespace platform
