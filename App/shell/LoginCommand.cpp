// The console's "SetLogin" command: changes the console's login word in the
// registry and in the running console server.
#include <cstring>

#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "TelnetServer/VOPTelnetServer.h"
#include "shell/CommandList.h"

namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Orvik Systems\\Tovra";

// The old word is checked against the registry, not against the word the
// server holds.
bool SetLoginCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    // An empty new word would let nobody in from another address.
    if (count != 2 || args[1].text.GetLength() == 0) {
        (void)output.Puts("Use: SetLogin old new\n");
        return true;
    }
    CRegKey key;
    if (!key.Open(kSettingsKey, true, false)) {
        (void)output.Puts("ERROR: Unable to access registry!\n");
        return true;
    }
    const char* stored = key.GetString(kTelnetSubkey, kTelnetLoginValue, kDefaultTelnetLogin);
    if (std::strcmp(stored, args[0].text) != 0) {
        (void)output.Puts("ERROR: Old login provided does not match existing value!\n");
        return true;
    }
    if (!key.SetString(kTelnetSubkey, kTelnetLoginValue, args[1].text)) {
        (void)output.Puts("ERROR: Unable to access registry!\n");
        return true;
    }
    if (CVOPTelnetServer* server = CVOPTelnetServer::GetInstance())
        server->SetLogin(args[1].text);
    (void)output.Printf("Login changed to '%s'\n", static_cast<const char*>(args[1].text));
    return true;
}

CConsoleCommand g_setLogin(HubCommandList(), SetLoginCommand, "SetLogin", "SetLogin old new", "Change telnet login id");

}  // namespace
