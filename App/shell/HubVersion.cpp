// The hub's version text.
#include "shell/HubVersion.h"

#include <mutex>

namespace {

// One mutex guards both reading and replacing the string, since concurrent reads and writes of one
// std::string race.
std::mutex g_versionLock;

std::string& VersionText() {
    static std::string text = TOVRA_VERSION_TEXT;
    return text;
}

}  // namespace

void SetHubVersionText(const char* text) {
    std::lock_guard<std::mutex> guard(g_versionLock);
    VersionText() = text != nullptr ? text : "";
}

std::string GetHubVersionText() {
    std::lock_guard<std::mutex> guard(g_versionLock);
    // A copy is returned, so a later Set cannot change what the caller holds.
    return VersionText();
}
