// The console's "repeat" command: repeated commands of the session or of the
// command runner that runs it.
#include "TelnetServer/RepeatTable.h"
#include "shell/CommandList.h"

namespace {

void PrintUsage(CCommandOutput& output) {
    (void)output.Puts("Usage(1): Repeat a set of commands every N seconds\n");
    (void)output.Puts("  > repeat Nsec \"command1;command2;...\"\n");
    (void)output.Puts("\n");
    (void)output.Puts("Usage(2): List current repeating commands\n");
    (void)output.Puts("  > repeat\n");
    (void)output.Puts("\n");
    (void)output.Puts("Usage(3): Stop repeating a command set by id\n");
    (void)output.Puts("  > repeat id\n");
}

// The ListRepeats callback prints one stored repeat. Its last parameter receives the null passed
// by RepeatCommand and is not used.
void ListEntry(CCommandOutput& output, uint32_t id, const SRepeatSlot& slot, void*) {
    (void)output.Printf("id=%u, every %u sec: \"%s\"\n", static_cast<unsigned>(id),
                        static_cast<unsigned>(slot.periodSeconds), slot.text.c_str());
}

// The argument count picks the mode: 0 lists, 1 removes by id, 2 or 3 adds, and more than 3 prints
// the usage. With three arguments the third is ignored.
bool RepeatCommand(ICommandContext& context, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    if (count > 3) {
        PrintUsage(output);
        return true;
    }
    if (count == 0) {
        context.ListRepeats(ListEntry, nullptr);
        return true;
    }
    if (count == 1) {
        const int32_t id = args[0].number;
        // A negative id is reported as not found without asking the context. Otherwise the context
        // decides whether the id exists.
        if (id >= 0 && context.RemoveRepeat(static_cast<uint32_t>(id)))
            (void)output.Printf("Command %d was removed!\n", static_cast<int>(id));
        else
            (void)output.Printf("No repeating command %d was found!\n", static_cast<int>(id));
        return true;
    }
    // A period of zero or less is refused, for example "repeat 0 ...". Any positive period is
    // passed on as unsigned seconds.
    if (args[0].number <= 0) {
        (void)output.Puts("Number of seconds must be greater than zero!\n");
        return true;
    }
    // The context's own table decides whether there is room. The command text is the second
    // argument, exactly as quoted.
    if (context.AddRepeat(static_cast<uint32_t>(args[0].number), args[1].text))
        (void)output.Puts("Repeating command added OK\n");
    else
        (void)output.Puts("Error: Unable to add repeating command.\n");
    return true;
}

CConsoleCommand g_repeat(HubCommandList(), RepeatCommand, "repeat", "repeat [nSec \"command1;command2;...\"]",
                         "Repeat a set of commands every n seconds.");

}  // namespace
