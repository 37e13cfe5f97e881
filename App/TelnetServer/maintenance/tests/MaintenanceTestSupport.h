// Shared pieces of the maintenance console tests: the console login in the
// hub settings, and a session that records what the interpreter sends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RegistryAccess/NetRegCommon.h"
#include "TelnetServer/maintenance/BoardDumpStream.h"
#include "TelnetServer/maintenance/TTNetCmds.h"
#include "testing/QuickPasswordHash.h"
#include "testing/RegistryValues.h"

namespace maintenance_test {

inline constexpr char kLogin[] = "maint";
inline constexpr char kPassword[] = "secret1";

// Stores the login name in the hub settings and the password as its hash (a quick one).
inline void SeedLogin(const char* login = kLogin, const char* password = kPassword) {
    testing_support::SetRegText(kHubSettingsKey, "loginname", login);
    const std::string hash = testing_support::QuickPasswordHash(password);
    ASSERT_FALSE(hash.empty());
    testing_support::SetRegText(kHubSettingsKey, "password", hash);
}

// A session that keeps everything sent to it.
class RecordingSession final : public CTTNetSession, public CTextQueue {
public:
    void Send(const char* bytes, std::size_t length) override { sent.append(bytes, length); }
    void SetTraceLevel(std::int32_t level) override { traceLevel = level; }
    std::int32_t GetTraceLevel() const override { return traceLevel; }
    CTextQueue& DumpQueue() override { return *this; }
    void QueueText(const char* text, std::size_t length) override { queued.append(text, length); }

    // What was sent since the last Take.
    std::string Take() {
        std::string taken;
        taken.swap(sent);
        return taken;
    }

    std::string sent;
    std::string queued;
    std::int32_t traceLevel = 0;
};

// Types the bytes; true when one of them asked to log out.
inline bool Type(CTTNetCmds& commands, const std::string& bytes) {
    bool logOut = false;
    for (char c : bytes)
        logOut = commands.Edit(static_cast<std::uint8_t>(c)) == CTTNetCmds::Next::LogOut || logOut;
    return logOut;
}

}  // namespace maintenance_test
