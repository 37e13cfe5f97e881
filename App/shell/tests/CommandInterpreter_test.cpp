// The command interpreter: line syntax, arguments, help and aliases.
#include "shell/CommandInterpreter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "shell/HubVersion.h"
#include "shell/tests/ShellTestContext.h"

namespace {

struct LineCase {
    const char* line;
    std::string output;
    bool result;
};

// Each case gets a fresh ShellTestContext, so aliases and output never carry over between lines.
// Traced rules: semicolons split commands and empty pieces are skipped; `print` writes each
// argument followed by a space and then a newline, so `print a; print b` gives "a \nb \n"; an
// empty quoted argument still counts as a word, giving " x \n"; a quoted command name still runs;
// a missing quote is reported without failing the line, after any earlier commands on it have run;
// names match whatever their case, but never as a prefix ("vers").
TEST(CommandInterpreter, RunsTheCommandsOfALine) {
    // The expected banner is built from the current version text, so the test holds whatever
    // version text is set.
    const std::string version = "TovraHub - " + GetHubVersionText() + "\n";
    const std::vector<LineCase> cases = {
        {"print a; print b", "a \nb \n", true},
        {"print \"a b\" c", "a b c \n", true},
        {"print \"\" x", " x \n", true},
        {"  print\ta  ;;  print   b;", "a \nb \n", true},
        {"\"print\" quoted name", "quoted name \n", true},
        {"print \"a", "Error: Missing quote on command line!\n", true},
        {"\"print a", "Error: Missing quote on command line!\n", true},
        {"print a; print \"b", "a \nError: Missing quote on command line!\n", true},
        {"VERSION", version, true},
        {"Version; vErSiOn", version + version, true},
        {"nosuch 1 2", "ERROR: Command 'nosuch' not found!\n", true},
        {"vers", "ERROR: Command 'vers' not found!\n", true},
        {"", "", true},
        {"print a; bye; print c", "a \nGoodbye!\n", false},
        {"help print", "  print - Print text.\n  Syntax: print \"text\"\n", true},
        {"? debug_only", "  debug_only - Force an application assert!\n  Syntax: debug_only assert|crash|freeze\n",
         true},
        {"help nosuch", "ERROR: Command 'nosuch' not found!\n", true},
    };
    // lastResult stays true for errors and turns false only when `bye` ran; the commands after
    // `bye` on the same line never run.
    for (const LineCase& c : cases) {
        ShellTestContext shell;
        EXPECT_EQ(shell.Run(c.line), c.output) << c.line;
        EXPECT_EQ(shell.lastResult, c.result) << c.line;
    }
}

// ExecuteByName skips line parsing: the caller hands over the already split arguments and their
// count, and the name is still matched regardless of case ("PRINT").
TEST(CommandInterpreter, ExecuteByNameRunsOneCommandWithTheArgumentsGiven) {
    ShellTestContext shell;
    CCommandArg args[2];
    // Argument one is marked quoted, so its inner space stays in one word; argument two is
    // unquoted, so it is read as a number too.
    args[0].Set("one two", 0, true);
    args[1].Set("3", 0, false);
    EXPECT_TRUE(HubInterpreter().ExecuteByName(shell.context, shell.output, "PRINT", args, 2));
    // A null array with a count of zero is accepted, and `bye` reports false here just as it does
    // from a line.
    EXPECT_FALSE(HubInterpreter().ExecuteByName(shell.context, shell.output, "bye", nullptr, 0));
    // A count of zero makes help list every command, even though the array passed is not null.
    EXPECT_TRUE(HubInterpreter().ExecuteByName(shell.context, shell.output, "?", args, 0));
    const std::string text = shell.output.Take();
    // All three calls wrote into one buffer until Take; rfind with position 0 checks only that the
    // text starts with the given prefix.
    EXPECT_EQ(text.rfind("one two 3 \nGoodbye!\nAvailable commands:\n", 0), 0u) << text;
}

// Thirty-two arguments are accepted: 32 words of "x " plus the newline make 65 characters. A 33rd
// refuses the whole line, so the `print after` behind it never runs.
TEST(CommandInterpreter, RefusesALineWithMoreThan32Arguments) {
    ShellTestContext shell;
    std::string line = "print";
    for (int i = 0; i < 32; ++i)
        line += " x";
    EXPECT_EQ(shell.Run(line).size(), 2u * 32 + 1);
    EXPECT_EQ(shell.Run(line + " x; print after"), "Error: More than 32 arguments on command line!\n");
}

// Set reads a number only from unquoted text that starts with a digit: "0x" means hex (16), a
// leading 0 means octal ("010" gives 8), parsing stops at the first non-digit ("12abc" gives 12),
// a minus sign makes it no number, and overflow clamps to INT32_MAX. The text itself is kept
// unchanged in every case.
TEST(CommandInterpreter, ReadsNumericArguments) {
    struct ArgCase {
        const char* text;
        bool quoted;
        uint32_t isNumber;
        int32_t number;
    };
    const std::vector<ArgCase> cases = {
        {"0x10", false, 1, 16}, {"0x10", true, 0, 0}, {"12abc", false, 1, 12}, {"010", false, 1, 8},
        {"abc", false, 0, 0},   {"-5", false, 0, 0},  {"0", false, 1, 0},      {"99999999999", false, 1, INT32_MAX},
    };
    for (const ArgCase& c : cases) {
        CCommandArg arg;
        arg.Set(c.text, 0, c.quoted);
        EXPECT_EQ(arg.isNumber, c.isNumber) << c.text;
        EXPECT_EQ(arg.number, c.number) << c.text;
        EXPECT_STREQ(arg.text, c.text);
    }
}

// The list is sorted by the case-folded name but printed in each name's own spelling, so
// "MallocInfo" falls between "logenable" and "maxlogsize".
TEST(CommandInterpreter, HelpListsEveryCommandByItsFoldedName) {
    ShellTestContext shell;
    const std::string listing = shell.Run("help");
    for (const char* spelling : {"HELP", "Help", "?"})
        EXPECT_EQ(shell.Run(spelling), listing) << spelling;
    ASSERT_EQ(listing.rfind("Available commands:\n", 0), 0u);
    EXPECT_NE(listing.find("  MallocInfo - Get memory info\n"), std::string::npos);
    // 47 is the length of the closing hint line, newline included.
    EXPECT_EQ(listing.substr(listing.size() - 47), "Type 'help command_name' for more information.\n");
    std::vector<std::string> names;
    // Each entry starts after a newline and two spaces, so the name begins three characters past
    // the match and ends before the " - " that follows it.
    for (size_t at = listing.find("\n  "); at != std::string::npos; at = listing.find("\n  ", at + 1))
        names.push_back(listing.substr(at + 3, listing.find(" - ", at) - at - 3));
    const std::vector<std::string> expected = {
        "alias",  "allstat",    "board",          "bye",        "calls",      "callsreset", "debug_only", "loadfconfig",
        "log",    "logdisable", "logenable",      "MallocInfo", "maxlogsize", "print",      "proxycount", "ref_dump",
        "repeat", "RUDPStats",  "RUDPStatsReset", "SetLogin",   "time",       "version",
    };
    EXPECT_EQ(names, expected);
}

// Aliases live in the shared HubCommandList, and an alias is an entry without a handler. TearDown
// removes every such entry, so no test sees the aliases of another.
class AliasTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const SCommandCopy& command : HubCommandList().List()) {
            if (command.handler == nullptr)
                (void)HubCommandList().RemoveAlias(command.name.c_str(), nullptr);
        }
    }
    ShellTestContext m_shell;
};

TEST_F(AliasTest, AnAliasRunsItsCommandsWithTheCallersArguments) {
    // Defining an alias prints nothing.
    EXPECT_EQ(m_shell.Run("alias greet \"print hello $1 $1; print 0x10 $2\""), "");
    // $n is replaced by the caller's nth argument each time it appears, so $1 used twice prints
    // "you" twice.
    EXPECT_EQ(m_shell.Run("greet you me"), "hello you you \n0x10 me \n");
    // The alias name matches regardless of case; the quoted "a b" arrives as one argument and
    // prints as its two words wherever $1 stands.
    EXPECT_EQ(m_shell.Run("GREET \"a b\" c"), "hello a b a b \n0x10 c \n");
    // Help for an alias shows its expansion in quotes after "alias: ", and "alias" as its syntax.
    EXPECT_EQ(m_shell.Run("help greet"), "  greet - alias: \"print hello $1 $1; print 0x10 $2\"\n  Syntax: alias\n");
    // A numeric argument keeps its number through the alias.
    EXPECT_EQ(m_shell.Run("alias every \"repeat $1 $2\""), "");
    // 0x3c is 60. The substituted argument keeps its parsed number, so `repeat` stores a 60-second
    // period in slot 0.
    EXPECT_EQ(m_shell.Run("every 0x3c \"print x\""), "Repeating command added OK\n");
    EXPECT_EQ(m_shell.context.table.Slot(0).periodSeconds, 60u);
    // Changing an alias gives it the new expansion.
    EXPECT_EQ(m_shell.Run("alias greet \"print changed\""), "");
    EXPECT_EQ(m_shell.Run("greet"), "changed \n");
}

// Only $1 and up name arguments. A $2 with a single argument, or any $0, stops the alias with a
// syntax error.
TEST_F(AliasTest, AnAliasWithoutTheArgumentsItNamesFails) {
    EXPECT_EQ(m_shell.Run("alias x \"print $2\""), "");
    EXPECT_EQ(m_shell.Run("x a"), "Bad command syntax for alias 'x'!\n");
    EXPECT_EQ(m_shell.Run("alias y \"print $0\""), "");
    EXPECT_EQ(m_shell.Run("y a"), "Bad command syntax for alias 'y'!\n");
    // The commands before the bad one have run.
    EXPECT_EQ(m_shell.Run("alias z \"print first; print $1\""), "");
    // The error still leaves lastResult true, unlike `bye`.
    EXPECT_EQ(m_shell.Run("z"), "first \nBad command syntax for alias 'z'!\n");
    EXPECT_TRUE(m_shell.lastResult);
    EXPECT_EQ(m_shell.Run("alias q \"print x; bye; print y\""), "");
    // A `bye` inside an alias ends both the alias and the rest of the caller's line.
    EXPECT_EQ(m_shell.Run("q; print after"), "x \nGoodbye!\n");
    EXPECT_FALSE(m_shell.lastResult);
}

// a0 prints and each a(i) runs a(i-1), so running a15 nests 16 aliases and works. a16 would need
// 17, and the error names a0, the alias at which the limit is passed.
TEST_F(AliasTest, AliasesCallingAliasesStopAtDepth16) {
    EXPECT_EQ(m_shell.Run("alias a0 \"print deep\""), "");
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(m_shell.Run("alias a" + std::to_string(i) + " a" + std::to_string(i - 1)), "");
    EXPECT_EQ(m_shell.Run("a15"), "deep \n");
    EXPECT_EQ(m_shell.Run("a16"), "Error: Alias 'a0' nests more than 16 aliases deep!\n");
    // An alias that calls itself prints once per level, 16 times, before the same error stops it.
    EXPECT_EQ(m_shell.Run("alias loop \"print once; loop\""), "");
    EXPECT_EQ(
        m_shell.Run("loop"), std::string() + [] {
            std::string expected;
            for (int i = 0; i < 16; ++i)
                expected += "once \n";
            return expected;
        }() + "Error: Alias 'loop' nests more than 16 aliases deep!\n");
}

// `alias` takes one or two arguments; none, or three, prints the usage. Built-in names are refused
// for both defining and removing, matched regardless of case. Removing an alias echoes its help
// text in quotes, and the name is then unknown.
TEST_F(AliasTest, TheAliasCommandGuardsBuiltInCommands) {
    const std::string usage =
        "Usage(1): Define an alias for a set of commands\n  > alias name \"command1;command2;...\"\n\n"
        "Usage(2): Remove alias\n  > alias name\n";
    EXPECT_EQ(m_shell.Run("alias"), usage);
    EXPECT_EQ(m_shell.Run("alias a b c"), usage);
    EXPECT_EQ(m_shell.Run("alias version \"print x\""),
              "Command 'version' is a built-in command. You can't define an alias with the same name!\n");
    EXPECT_EQ(m_shell.Run("alias VERSION"), "Command 'VERSION' is a built-in command. You can't remove it!\n");
    EXPECT_EQ(m_shell.Run("alias gone"), "Alias 'gone' not found!\n");
    EXPECT_EQ(m_shell.Run("alias x \"print $2\""), "");
    EXPECT_EQ(m_shell.Run("alias x"), "Alias x=\"alias: \"print $2\"\"\nRemoved.\n");
    EXPECT_EQ(m_shell.Run("x"), "ERROR: Command 'x' not found!\n");
}

}  // namespace
