// Fuzz target for what a maintenance console caller sends: any bytes (telnet
// commands, long lines, control keys, command words) go through the telnet
// command handling into the line editor and the interpreter, logged in or
// not. The typed line never passes 80 characters of its 256-byte buffer and
// stays terminated, answers to option requests are whole commands, and the
// session never reaches the command state without the password.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "TelnetServer/maintenance/BoardDumpStream.h"
#include "TelnetServer/maintenance/TTNetCmds.h"
#include "TelnetServer/maintenance/TelnetOptions.h"
#include "fuzz/FuzzFail.h"

namespace {

class Session final : public CTTNetSession, public CTextQueue {
public:
    void Send(const char*, std::size_t length) override { sent += length; }
    void SetTraceLevel(std::int32_t level) override { traceLevel = level; }
    std::int32_t GetTraceLevel() const override { return traceLevel; }
    CTextQueue& DumpQueue() override { return *this; }
    void QueueText(const char*, std::size_t) override {}

    std::size_t sent = 0;
    std::int32_t traceLevel = 0;
};

// The login the seeds type, kept in memory so that each run is quick.
class Credentials final : public CConsoleCredentials {
public:
    bool GetLoginName(char* out) override {
        std::strcpy(out, "m");
        return true;
    }
    bool HasLoginName() override { return true; }
    bool CheckLogin(const char* name, const char* candidate) override {
        return std::strcmp(name, "m") == 0 && password == candidate;
    }
    bool SetPassword(const char* text) override {
        if (std::strlen(text) >= kTelnetTextSize)
            FuzzFail("a password too long to keep was stored");
        password = text;
        return true;
    }

    std::string password = "pw12";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session;
    Credentials credentials;
    CTelnetOptions options;
    CTTNetCmds commands(session, credentials);
    commands.SendBanner();
    if (!commands.ShowLoginPrompt())
        FuzzFail("the console asked for no login although one is set");
    // The command state comes only after a line that is the password (a
    // "setpass" in the input may have changed it).
    std::string typed;
    std::string lastLine;
    for (size_t i = 0; i < size; ++i) {
        std::string reply;
        const auto byte = options.Feed(data[i], reply);
        if (reply.size() % 3 != 0 || (!reply.empty() && static_cast<uint8_t>(reply[0]) != CTelnetOptions::kIac))
            FuzzFail("an answer is not a whole option command");
        if (!byte)
            continue;
        const CTTNetCmds::State before = commands.GetState();
        if (*byte == '\r')
            lastLine = typed;
        if (*byte == '\r' || *byte == '\n' || *byte == 27)
            typed.clear();
        else if (*byte >= 32 && *byte <= 127 && typed.size() < CTTNetCmds::kMaxTyped)
            typed += static_cast<char>(*byte);
        else if (*byte == 8 && !typed.empty())
            typed.pop_back();
        if (commands.Edit(*byte) == CTTNetCmds::Next::LogOut) {
            commands.EndSession();
            return 0;
        }
        if (commands.GetLineLength() > CTTNetCmds::kMaxTyped)
            FuzzFail("the line passed 80 characters");
        if (std::strlen(commands.GetLine()) != commands.GetLineLength())
            FuzzFail("the line is not terminated where it ends");
        if (before == CTTNetCmds::State::ExpectPassword && commands.IsLoggedIn() && credentials.password != lastLine)
            FuzzFail("logged in without the password");
        if ((before == CTTNetCmds::State::ExpectLogin || before == CTTNetCmds::State::LoggedOut) &&
            commands.IsLoggedIn())
            FuzzFail("logged in without a password");
    }
    commands.EndSession();
    return 0;
}
