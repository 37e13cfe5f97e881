// The `telnet` page command: one command line to a hub's console.
#include "platform/Socket.h"
#include "webconfig/Settings.h"
#include "webconfig/TclCommandParts.h"
#include "webconfig/TclCommands.h"

#include <optional>
#include <string>

namespace webconfig {
namespace {

constexpr char kResultVariable[] = "telnet_result";

// The IPv4 address (host order) of a dotted address or a host name.
std::optional<std::uint32_t> AddressOf(const std::string& host) {
    std::uint32_t address = 0;
    if (!host.empty() && platform::CurrentHostLookup().ResolveIPv4(host.c_str(), &address))
        return address;
    return std::nullopt;
}

}  // namespace

// Usage: telnet HOST COMMAND VARIABLE. On a wrong count the message goes to the page and the
// result is 0, but telnet_result is left unchanged.
int TelnetCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto& context = *static_cast<CommandContext*>(data);
    if (objc != 4) {
        WriteToPage(context, "[ERROR: telnet: Invalid number of arguments!]\n");
        Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
        return TCL_OK;
    }
    const std::string host = Tcl_GetString(objv[1]);
    int length = 0;
    const char* commandText = Tcl_GetStringFromObj(objv[2], &length);
    // The command keeps its full length, embedded NULs included, and no line ending is added here.
    const std::string command(commandText, static_cast<size_t>(length));
    // Set with flags 0, so inside a proc the answer lands in a local variable, while telnet_result
    // is always global.
    const char* variable = Tcl_GetString(objv[3]);

    const std::optional<std::uint32_t> address = AddressOf(host);
    // An empty host and a host that cannot be resolved get the same text as a failed connection.
    if (!address)
        return SetReturn(interp, kResultVariable, "Connect failed! (host=" + host + ")", false);
    std::string answer;
    // The console port is read anew on each call.
    switch (SendConsoleCommand(*address, ReadConsolePort(), command, context.telnet, &answer)) {
    case TelnetStatus::kOk:
        Tcl_SetVar(interp, variable, answer.c_str(), 0);
        return SetReturn(interp, kResultVariable, "OK", true);
    case TelnetStatus::kConnectFailed:
        return SetReturn(interp, kResultVariable, "Connect failed! (host=" + host + ")", false);
    case TelnetStatus::kSendFailed:
        return SetReturn(interp, kResultVariable, "Send failed! (cmd=" + command + ")", false);
    case TelnetStatus::kNoAnswer:
        return SetReturn(interp, kResultVariable, "ReadResponse failed! (cmd=" + command + ")", false);
    }
    // Reached only for a status outside the four enumerators.
    return SetReturn(interp, kResultVariable, "ReadResponse failed! (cmd=" + command + ")", false);
}

}  // namespace webconfig
