// The console's command interpreter.
#include "shell/CommandInterpreter.h"

#include "platform/Paths.h"

#include <cctype>
#include <string>

namespace {

// The cast to unsigned char keeps std::isspace defined for negative char values.
bool IsBlank(char c) { return c != '\0' && std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Steps over blanks and the ';' between commands: the result is the start of the next
// command or the end of the line.
const char* SkipSeparators(const char* p) {
    // For example, "  ; ;ls" gives a pointer to 'l'.
    for (p = SkipBlanks(p); *p == ';'; p = SkipBlanks(p))
        ++p;
    return p;
}

// Steps over an unquoted word, which ends at a blank, a ';' or the end of the line.
const char* SkipWord(const char* p) {
    // A '"' inside a word is part of it: ab"c is one field.
    while (*p != '\0' && *p != ';' && !IsBlank(*p))
        ++p;
    return p;
}

// One field of a command line: a text in double quotes or a bare word.
struct SField {
    const char* start = nullptr;
    size_t length = 0;
    bool quoted = false;
};

// Reads the field at `p` and leaves `p` after it (after the closing quote of a quoted one);
// false when the closing quote is missing.
bool ReadField(const char*& p, SField& field) {
    if (*p != '"') {
        field = {p, 0, false};
        p = SkipWord(p);
        field.length = static_cast<size_t>(p - field.start);
        return true;
    }
    // There is no escape: a quoted field ends at the next '"', even with no blank after it.
    const char* close = p + 1;
    while (*close != '\0' && *close != '"')
        ++close;
    if (*close != '"')
        return false;
    // The field points into the caller's line, with nothing copied. "\"a b\" x" gives a quoted
    // field "a b" of length 3 and leaves p at the blank before x.
    field = {p + 1, static_cast<size_t>(close - (p + 1)), true};
    p = close + 1;
    return true;
}

constexpr char kMissingQuote[] = "Error: Missing quote on command line!\n";

}  // namespace

CCommandInterpreter& HubInterpreter() {
    // Built on the first call, on top of the hub command list.
    static CCommandInterpreter interpreter(HubCommandList());
    return interpreter;
}

// Runs each ';'-separated command on the line in turn. A syntax error prints a message and drops
// the rest of the line but returns true; only a handler's false stops the line with false.
bool CCommandInterpreter::ExecuteLine(ICommandContext& context, CCommandOutput& output, const char* line) {
    if (line == nullptr)
        return true;
    const char* p = line;
    for (;;) {
        p = SkipSeparators(p);
        if (*p == '\0')
            return true;
        SField field;
        // The command name itself may be quoted.
        if (!ReadField(p, field)) {
            (void)output.Puts(kMissingQuote);
            return true;
        }
        // Copied because the field is not null-terminated inside the line.
        const std::string name(field.start, field.length);
        CCommandArg args[kMaxLineArgs];
        uint32_t count = 0;
        for (;;) {
            p = SkipBlanks(p);
            if (*p == '\0' || *p == ';')
                break;
            // Too many arguments drops this command and every command after it on the line.
            if (count == kMaxLineArgs) {
                (void)output.Printf("Error: More than %u arguments on command line!\n",
                                    static_cast<unsigned>(kMaxLineArgs));
                return true;
            }
            if (!ReadField(p, field)) {
                (void)output.Puts(kMissingQuote);
                return true;
            }
            // An empty quoted argument keeps its empty text.
            args[count++].Set(field.length == 0 ? "" : field.start, field.length, field.quoted);
        }
        // A handler's false stops the rest of the line and goes back to the caller.
        if (!Execute(context, output, name.c_str(), args, count, 0))
            return false;
    }
}

bool CCommandInterpreter::ExecuteByName(ICommandContext& context, CCommandOutput& output, const char* name,
                                        const CCommandArg* args, uint32_t count) {
    // Direct calls start at alias depth 0, as ExecuteLine does.
    return Execute(context, output, name, args, count, 0);
}

bool CCommandInterpreter::Execute(ICommandContext& context, CCommandOutput& output, const char* name,
                                  const CCommandArg* args, uint32_t count, uint32_t depth) {
    // "help" in any letter case, and "?", are checked before the lookup, so a listed command with
    // one of those names never runs.
    if (platform::EqualIgnoringCase(name, "help") || std::string(name) == "?") {
        Help(output, args, count);
        return true;
    }
    const std::optional<SCommandCopy> command = m_list.Lookup(name);
    if (!command) {
        (void)output.Printf("ERROR: Command '%s' not found!\n", name);
        return true;
    }
    // A null handler marks an alias; its usage field holds the expansion text.
    if (command->handler != nullptr)
        return command->handler(context, output, args, count);
    // Each alias level adds 1 to depth, so an alias that names itself ends here with an error and
    // does not recurse without end.
    if (depth >= kMaxAliasDepth) {
        (void)output.Printf("Error: Alias '%s' nests more than %u aliases deep!\n", name,
                            static_cast<unsigned>(kMaxAliasDepth));
        return true;
    }
    // The expansion points into the local copy `command`, which lives until this call returns.
    return ExpandAlias(context, output, name, command->usage.c_str(), args, count, depth + 1);
}

bool CCommandInterpreter::ExpandAlias(ICommandContext& context, CCommandOutput& output, const char* aliasName,
                                      const char* expansion, const CCommandArg* callerArgs, uint32_t callerCount,
                                      uint32_t depth) {
    const char* p = expansion;
    for (;;) {
        p = SkipSeparators(p);
        if (*p == '\0')
            return true;
        // Names and words in an expansion are bare; quotes are not parsed here.
        const char* nameStart = p;
        p = SkipWord(p);
        const std::string name(nameStart, static_cast<size_t>(p - nameStart));
        bool bad = name.size() > kMaxAliasCommandName;
        CCommandArg args[kMaxAliasArgs];
        uint32_t count = 0;
        for (;;) {
            p = SkipBlanks(p);
            if (bad || *p == '\0' || *p == ';')
                break;
            if (count == kMaxAliasArgs) {
                bad = true;
                break;
            }
            // Only one digit is read: "$12" gives the caller's first argument followed by a
            // separate argument "2". "$0", or a number above the caller's count, is bad syntax.
            if (*p == '$' && std::isdigit(static_cast<unsigned char>(p[1]))) {
                const uint32_t which = static_cast<uint32_t>(p[1] - '0');
                if (which == 0 || which > callerCount) {
                    bad = true;
                    break;
                }
                // The caller's argument is copied as it stands, with its quoted flag.
                args[count++] = callerArgs[which - 1];
                p += 2;
                continue;
            }
            const char* start = p;
            p = SkipWord(p);
            // The words point into the expansion text, which outlives this call (see Execute).
            args[count++].Set(start, static_cast<size_t>(p - start), false);
        }
        // One bad command stops the whole alias with one message, and the result is still true.
        if (bad) {
            (void)output.Printf("Bad command syntax for alias '%s'!\n", aliasName);
            return true;
        }
        // Each command runs at the current depth, so a nested alias adds one more level in
        // Execute.
        if (!Execute(context, output, name.c_str(), args, count, depth))
            return false;
    }
}

// Without arguments, lists every command; otherwise shows only the first argument's command and
// ignores the rest.
void CCommandInterpreter::Help(CCommandOutput& output, const CCommandArg* args, uint32_t count) const {
    if (count == 0) {
        (void)output.Puts("Available commands:\n");
        for (const SCommandCopy& command : m_list.List())
            (void)output.Printf("  %s - %s\n", command.name.c_str(), command.help.c_str());
        (void)output.Puts("Type 'help command_name' for more information.\n");
        return;
    }
    const char* name = args[0].text;
    const std::optional<SCommandCopy> command = m_list.Lookup(name);
    if (!command) {
        (void)output.Printf("ERROR: Command '%s' not found!\n", name);
        return;
    }
    (void)output.Printf("  %s - %s\n", command->name.c_str(), command->help.c_str());
    (void)output.Printf("  Syntax: %s\n", command->handler != nullptr ? command->usage.c_str() : "alias");
}
