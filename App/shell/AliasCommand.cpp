// The console's "alias" command: defines, changes and removes aliases of the
// hub command list.
#include "shell/CommandList.h"

namespace {

bool AliasCommand(ICommandContext&, CCommandOutput& output, const CCommandArg* args, uint32_t count) {
    // With no arguments or more than two, the usage is printed.
    if (count == 0 || count > 2) {
        (void)output.Puts("Usage(1): Define an alias for a set of commands\n");
        (void)output.Puts("  > alias name \"command1;command2;...\"\n");
        (void)output.Puts("\n");
        (void)output.Puts("Usage(2): Remove alias\n");
        (void)output.Puts("  > alias name\n");
        // Every path returns true, so ExecuteLine goes on with the next command on the line.
        return true;
    }
    const char* name = args[0].text;
    if (count == 2) {
        // Two arguments define or replace an alias; only a clash with a built-in is reported, and
        // Defined or Updated print nothing.
        if (HubCommandList().DefineAlias(name, args[1].text) == CCommandList::AliasChange::BuiltIn)
            (void)output.Printf("Command '%s' is a built-in command. You can't define an alias with the same name!\n",
                                name);
        return true;
    }
    // Filled by RemoveAlias; its help text is what the Removed case prints after the '='.
    SCommandCopy removed;
    switch (HubCommandList().RemoveAlias(name, &removed)) {
    case CCommandList::AliasChange::NotFound:
        (void)output.Printf("Alias '%s' not found!\n", name);
        return true;
    case CCommandList::AliasChange::BuiltIn:
        (void)output.Printf("Command '%s' is a built-in command. You can't remove it!\n", name);
        return true;
    case CCommandList::AliasChange::Removed:
        (void)output.Printf("Alias %s=\"%s\"\n", name, removed.help.c_str());
        (void)output.Puts("Removed.\n");
        return true;
    case CCommandList::AliasChange::Defined:
    case CCommandList::AliasChange::Updated:
        return true;
    }
    // Reached only if RemoveAlias returns a value the switch does not list.
    return true;
}

// The command is registered during static initialisation; HubCommandList() returns its list on
// demand, so the list exists when this object is built.
CConsoleCommand g_alias(HubCommandList(), AliasCommand, "alias", "alias <alias_name> [\"command1;command2;...\"]",
                        "Create/remove command alias.");

}  // namespace
