// CCommandInterpreter: runs console command lines against a command list:
// several commands on a line separated by ';', quoted names and arguments,
// numeric arguments, aliases with argument substitution, and "help".
//
// Threading: any number of threads may run lines at once (sessions, the
// command runner); the list guards itself, and each run works on its own
// arguments.
#pragma once

#include <cstdint>

#include "TelnetServer/CommandContext.h"
#include "shell/CommandList.h"

class CCommandInterpreter final : public ICommandInterpreter {
public:
    // Arguments of one command on a line, and of one command of an alias.
    static constexpr uint32_t kMaxLineArgs = 32;
    static constexpr uint32_t kMaxAliasArgs = 64;
    static constexpr uint32_t kMaxAliasCommandName = 127;
    // Aliases that call aliases stop at this depth.
    static constexpr uint32_t kMaxAliasDepth = 16;

    explicit CCommandInterpreter(CCommandList& list) : m_list(list) {}

    // Runs every command of the line; false only when a command returned
    // false, and then the rest of the line is not run.
    [[nodiscard]] bool ExecuteLine(ICommandContext& context, CCommandOutput& output, const char* line) override;
    // Runs one command, "help" or "?", or an alias.
    [[nodiscard]] bool ExecuteByName(ICommandContext& context, CCommandOutput& output, const char* name,
                                     const CCommandArg* args, uint32_t count);

    [[nodiscard]] CCommandList& List() const { return m_list; }

private:
    [[nodiscard]] bool Execute(ICommandContext& context, CCommandOutput& output, const char* name,
                               const CCommandArg* args, uint32_t count, uint32_t depth);
    [[nodiscard]] bool ExpandAlias(ICommandContext& context, CCommandOutput& output, const char* aliasName,
                                   const char* expansion, const CCommandArg* args, uint32_t count, uint32_t depth);
    void Help(CCommandOutput& output, const CCommandArg* args, uint32_t count) const;

    CCommandList& m_list;
};

// The interpreter of the hub's command list.
CCommandInterpreter& HubInterpreter();
