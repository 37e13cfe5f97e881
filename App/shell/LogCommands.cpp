// The console's log commands: which trace modules reach the command's output
// (a session, or the daily log file when the command file runs them), and
// the daily log file's reload and size limit.
#include "foundation/Trace.h"
#include "shell/CommandInterpreter.h"
#include "shell/CommandRepeatThread.h"

namespace {

// Toggle flips a module's current state. On and Off act only when the state differs; otherwise
// SwitchModules reports that the module is already in that state and moves on to the next
// argument.
enum class Switch : uint8_t { Toggle, On, Off };

// Each module once: the source files of one module each declare it.
void ListModules(CCommandOutput& output) {
    // The array is indexed by module number. A number at or beyond kTraceModuleCount is skipped
    // outright, so such a module never appears in the list, and a second declaration of a listed
    // number is not printed again.
    bool listed[kTraceModuleCount] = {};
    for (const CTraceModule* module = TraceGetFirstModule(); module != nullptr; module = TraceGetNextModule(module)) {
        if (module->Number() >= kTraceModuleCount || listed[module->Number()])
            continue;
        listed[module->Number()] = true;
        // The state is asked of this output rather than of the module. An enabled module gets a
        // leading '*', so "  * 03 - name" means module 3 reaches this output.
        const bool on = output.IsModuleEnabled(module->Number());
        (void)output.Printf(on ? "  * %2.2d - %s\n" : "    %2.2d - %s\n", static_cast<int>(module->Number()),
                            module->Name());
    }
}

// Arguments are handled one by one. A non-numeric or unknown id is reported and skipped, and the
// rest of the list still runs.
void SwitchModules(CCommandOutput& output, const CCommandArg* args, uint32_t count, Switch how) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!args[i].isNumber) {
            (void)output.Printf("Numeric log id expected instead of '%s'! Ignored.\n",
                                static_cast<const char*>(args[i].text));
            continue;
        }
        const int32_t id = args[i].number;
        // A null name is the only test for an unknown id. A negative number is cast to a large
        // unsigned value before this lookup.
        const char* name = TraceGetModuleName(static_cast<uint32_t>(id));
        if (name == nullptr) {
            (void)output.Printf("Log %d not found! Ignored.\n", static_cast<int>(id));
            continue;
        }
        const bool wasOn = output.IsModuleEnabled(static_cast<uint32_t>(id));
        if (how == Switch::On && wasOn) {
            (void)output.Printf("Log %d (%s) is already enabled!\n", static_cast<int>(id), name);
            continue;
        }
        if (how == Switch::Off && !wasOn) {
            (void)output.Printf("Log %d (%s) is already disabled!\n", static_cast<int>(id), name);
            continue;
        }
        // After the two guards above, flipping the current state is what every mode needs. For
        // example, "logenable 3" with module 3 off calls EnableModule(3, true) and prints "was
        // enabled!".
        output.EnableModule(static_cast<uint32_t>(id), !wasOn);
        (void)output.Printf("Log %d (%s) was %s!\n", static_cast<int>(id), name, wasOn ? "disabled" : "enabled");
    }
}

// With no arguments the command lists the modules. With arguments, each id is toggled, so "log 3
// 5" flips modules 3 and 5 independently.
bool LogCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    if (count == 0)
        ListModules(output);
    else
        SwitchModules(output, args, count, Switch::Toggle);
    // Every path returns true; mistakes are reported only as text.
    return true;
}

bool LogEnableCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    SwitchModules(output, args, count, Switch::On);
    return true;
}

bool LogDisableCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    SwitchModules(output, args, count, Switch::Off);
    return true;
}

bool LoadConfigCommand(ICommandContext&, CCommandOutput& output, const CCommandArg*, uint32_t) {
    // This only requests a reload from the repeat thread's instance. The message is printed
    // without waiting for the reload to happen.
    CCommandRepeatThread::Instance(HubInterpreter()).RequestReload();
    (void)output.Puts("File logging options will be reloaded from config file.\n");
    return true;
}

bool MaxLogSizeCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    if (count != 1 || !args[0].isNumber) {
        (void)output.Puts("Usage: maxlogsize size_in_bytes\n");
        return true;
    }
    // The repeat thread receives the size. The reply echoes the argument as it was typed.
    CCommandRepeatThread::Instance(HubInterpreter()).SetMaxLogSize(static_cast<uint32_t>(args[0].number));
    (void)output.Printf("Maximum log file size set to %d bytes.\n", static_cast<int>(args[0].number));
    return true;
}

// Each global registers its handler with the hub's command list when it is constructed, giving the
// command name, the usage text and the help line.
CConsoleCommand g_log(HubCommandList(), LogCommand, "log", "log [id]", "List / enable / disable logs");
CConsoleCommand g_logEnable(HubCommandList(), LogEnableCommand, "logenable", "logenable id", "Enable logs");
CConsoleCommand g_logDisable(HubCommandList(), LogDisableCommand, "logdisable", "logdisable id", "Disable logs");
CConsoleCommand g_loadConfig(HubCommandList(), LoadConfigCommand, "loadfconfig", "loadfconfig",
                             "Reload file logging options from config file.");
CConsoleCommand g_maxLogSize(HubCommandList(), MaxLogSizeCommand, "maxlogsize", "maxlogsize bytes",
                             "Set the maximum log file size. Zero means no restriction.");

}  // namespace
