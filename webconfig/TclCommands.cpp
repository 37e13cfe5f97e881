// Registering the page commands, and `print`.
#include "webconfig/TclCommands.h"

#include "webconfig/PageOutput.h"
#include "webconfig/TclCommandParts.h"
#include "webconfig/WebLog.h"

namespace webconfig {
namespace {

// Writes each argument after the command name into the page, in order and with no separator
// between them. It takes the length from Tcl_GetStringFromObj, so embedded NUL bytes are kept. The
// result is 1 even when no argument is given and nothing is written.
int PrintCommand(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // The pointer handed to Tcl_CreateObjCommand in RegisterCommands; the CommandContext must
    // outlive the interpreter.
    auto& context = *static_cast<CommandContext*>(data);
    for (int i = 1; i < objc; ++i) {
        int length = 0;
        const char* text = Tcl_GetStringFromObj(objv[i], &length);
        context.page->Write(std::string_view(text, static_cast<size_t>(length)));
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(1));
    return TCL_OK;
}

}  // namespace

// TCL_GLOBAL_ONLY sets the global variable even when the command is called from inside a proc.
// With ok set, `text` is ignored and "OK" is stored.
int SetReturn(Tcl_Interp* interp, const char* variable, const std::string& text, bool ok) {
    Tcl_SetVar(interp, variable, ok ? "OK" : text.c_str(), TCL_GLOBAL_ONLY);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(ok ? 1 : 0));
    return TCL_OK;
}

void WriteToPage(CommandContext& context, const std::string& text) { context.page->Write(text); }

// All four commands share the one context. No delete procedure is given, so Tcl never frees it.
void RegisterCommands(Tcl_Interp* interp, CommandContext* context) {
    Tcl_CreateObjCommand(interp, "print", PrintCommand, context, nullptr);
    Tcl_CreateObjCommand(interp, "registry", RegistryCommand, context, nullptr);
    Tcl_CreateObjCommand(interp, "setdatetime", SetDateTimeCommand, context, nullptr);
    Tcl_CreateObjCommand(interp, "telnet", TelnetCommand, context, nullptr);
}

}  // namespace webconfig
