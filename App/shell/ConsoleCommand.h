// The records of the hub's console commands: CCommandArg, one argument of a
// command line, and CConsoleCommand, a named command with its handler, usage
// and help text, or an alias (a record without handler whose usage is the
// text it stands for).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TelnetServer/CommandContext.h"
#include "foundation/RefString.h"

class CCommandList;

// One argument: its text, and its number when it is numeric.
struct CCommandArg {
    // Stores `length` bytes of the text (0: up to the NUL). An argument that
    // was not quoted and begins with a decimal digit is numeric, read as
    // strtol with base 0 does ("0x10" is 16, "012" is 10, "12abc" is 12),
    // held within the 32-bit range.
    void Set(const char* text, size_t length, bool quoted);

    uint32_t isNumber = 0;
    CRefString text;
    int32_t number = 0;
};

// A command's handler; false asks whoever runs it to end the session.
using CommandHandler = bool (*)(ICommandContext& context, CCommandOutput& output, const CCommandArg* args,
                                uint32_t count);

class CConsoleCommand {
public:
    // Makes the record and inserts it into the list under its name. A null
    // handler makes an alias whose usage is its expansion.
    CConsoleCommand(CCommandList& list, CommandHandler handler, const char* name, const char* usage, const char* help);
    CConsoleCommand(const CConsoleCommand&) = delete;
    CConsoleCommand& operator=(const CConsoleCommand&) = delete;

    [[nodiscard]] bool IsAlias() const { return m_handler == nullptr; }
    [[nodiscard]] CommandHandler Handler() const { return m_handler; }
    [[nodiscard]] const CRefString& Name() const { return m_name; }
    [[nodiscard]] const CRefString& Usage() const { return m_usage; }
    [[nodiscard]] const CRefString& Help() const { return m_help; }

private:
    friend class CCommandList;

    // An alias record, which the list inserts itself under its lock.
    CConsoleCommand(CCommandList& list, const char* name, const char* expansion);
    // An alias's expansion, with its help text made from it.
    void SetExpansion(const char* expansion);

    CCommandList& m_list;
    const CommandHandler m_handler;
    CRefString m_name;
    CRefString m_usage;
    CRefString m_help;
};
