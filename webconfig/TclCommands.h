// The commands that pages use to reach the machine: `print` writes into the
// page, `registry` reads and writes the settings registry, `setdatetime` sets
// the clock and `telnet` sends one line to a hub's console.
//
// Commands report their outcome through the variables "registry_result" and
// "telnet_result" ("OK" or an error text) and an interpreter result of "1" or
// "0"; they never raise a Tcl error. Bad usage is also written into the page.
#pragma once

#include "webconfig/TelnetClient.h"

struct Tcl_Interp;

namespace webconfig {

class PageOutput;
class WebLog;

// What the commands of one connection work with; it must outlive the
// interpreter they are registered in.
struct CommandContext {
    PageOutput* page = nullptr;
    WebLog* log = nullptr;
    bool debug = false;  // the registry operations trace their calls
    TelnetLimits telnet;
};

void RegisterCommands(Tcl_Interp* interp, CommandContext* context);

}  // namespace webconfig
