// The command procedures registered by RegisterCommands and what they share.
#pragma once

#include <tcl.h>

#include <string>

namespace webconfig {

struct CommandContext;

// Sets the global variable `variable` to "OK" (ok) or the error text, and the
// interpreter's result to "1" or "0". Returns TCL_OK.
int SetReturn(Tcl_Interp* interp, const char* variable, const std::string& text, bool ok);

// Writes text into the page of the connection.
void WriteToPage(CommandContext& context, const std::string& text);

int RegistryCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SetDateTimeCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int TelnetCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

}  // namespace webconfig
