// The command trie: lookups without regard to case, removal, node reuse and
// the order of enumeration.
#include "shell/CommandList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A handler that does nothing and reports success, so these tests check only the registration of
// names.
bool Nothing(ICommandContext&, CCommandOutput&, const CCommandArg*, uint32_t) { return true; }

// Collects the names in the order in which List enumerates them.
std::vector<std::string> Names(const CCommandList& list) {
    std::vector<std::string> names;
    for (const SCommandCopy& command : list.List())
        names.push_back(command.name);
    return names;
}

// Each CConsoleCommand enters itself into the list passed to its constructor. With false the list
// folds case for lookups, while keeping each name's own spelling for enumeration.
TEST(CommandList, FindsNamesWithoutRegardToCaseAndEnumeratesInFoldedOrder) {
    CCommandList list(false);
    CConsoleCommand version(list, Nothing, "version", "", "");
    CConsoleCommand rudp(list, Nothing, "RUDPStats", "", "");
    CConsoleCommand rudpReset(list, Nothing, "RUDPStatsReset", "", "");
    CConsoleCommand malloc(list, Nothing, "MallocInfo", "", "");
    CConsoleCommand alias(list, Nothing, "alias", "", "");

    EXPECT_EQ(list.Find("VERSION"), &version);
    EXPECT_EQ(list.Find("rudpstats"), &rudp);
    EXPECT_EQ(list.Find("RUDPStatsReset"), &rudpReset);
    // Find needs a record at the exact node of the whole name, so neither a shorter nor a longer
    // name matches.
    EXPECT_EQ(list.Find("vers"), nullptr);  // a prefix is no match
    EXPECT_EQ(list.Find("versions"), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
    // An empty name can neither be found nor inserted.
    EXPECT_FALSE(list.Insert("", &version));
    // The names come out in folded order, so "MallocInfo" sorts between "alias" and "RUDPStats".
    EXPECT_EQ(Names(list), (std::vector<std::string>{"alias", "MallocInfo", "RUDPStats", "RUDPStatsReset", "version"}));
}

// With true, names that differ only in case are distinct entries, and no folded spelling finds
// either.
TEST(CommandList, ACaseSensitiveListKeepsCaseApart) {
    CCommandList list(true);
    CConsoleCommand upper(list, Nothing, "Go", "", "");
    CConsoleCommand lower(list, Nothing, "go", "", "");
    EXPECT_EQ(list.Find("Go"), &upper);
    EXPECT_EQ(list.Find("go"), &lower);
    EXPECT_EQ(list.Find("GO"), nullptr);
}

// The three names share the nodes "l" and "lo"; GetNodeCount counts the trie's nodes.
TEST(CommandList, RemovingKeepsLongerNamesAndReusesFreedNodes) {
    CCommandList list(false);
    CConsoleCommand log(list, Nothing, "log", "", "");
    CConsoleCommand logEnable(list, Nothing, "logenable", "", "");
    CConsoleCommand loops(list, Nothing, "loops", "", "");
    const uint32_t nodes = list.GetNodeCount();

    // Removing a name that still has longer names below it drops only its record and frees no
    // node.
    EXPECT_TRUE(list.Remove("LOG"));  // has children: only its record goes
    EXPECT_EQ(list.Find("log"), nullptr);
    EXPECT_EQ(list.Find("logenable"), &logEnable);
    EXPECT_EQ(list.GetNodeCount(), nodes);
    EXPECT_FALSE(list.Remove("log"));
    EXPECT_FALSE(list.Remove("lo"));  // a node without record

    // "loops" is a leaf, so only its last node is freed, leaving one node fewer; "loop" stays as
    // its parent path.
    EXPECT_TRUE(list.Remove("loops"));  // a leaf is unlinked, its parents stay
    EXPECT_EQ(list.GetNodeCount(), nodes - 1);
    EXPECT_EQ(list.Find("loops"), nullptr);
    // "loopy" needs one new node, and the freed one is reused, so the count returns to the
    // starting value.
    CConsoleCommand loopy(list, Nothing, "loopy", "", "");
    EXPECT_EQ(list.GetNodeCount(), nodes);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"logenable", "loopy"}));
}

// DefineAlias and RemoveAlias report their result as an AliasChange. Built-in names are refused
// whatever their case, and an alias is stored as an entry with a null handler, its expansion as
// usage and a quoted help text.
TEST(CommandList, AliasesAreDefinedChangedAndRemovedButBuiltInsStay) {
    CCommandList list(false);
    CConsoleCommand version(list, Nothing, "version", "version", "Get hub version");
    EXPECT_EQ(list.DefineAlias("Version", "print x"), CCommandList::AliasChange::BuiltIn);
    EXPECT_EQ(list.RemoveAlias("VERSION", nullptr), CCommandList::AliasChange::BuiltIn);
    EXPECT_EQ(list.RemoveAlias("nothing", nullptr), CCommandList::AliasChange::NotFound);

    EXPECT_EQ(list.DefineAlias("v", "version"), CCommandList::AliasChange::Defined);
    // "V" folds to "v", so this replaces the existing alias instead of adding a second one.
    EXPECT_EQ(list.DefineAlias("V", "print $1"), CCommandList::AliasChange::Updated);
    const auto alias = list.Lookup("v");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->handler, nullptr);
    EXPECT_EQ(alias->name, "v");
    EXPECT_EQ(alias->usage, "print $1");
    EXPECT_EQ(alias->help, "alias: \"print $1\"");

    SCommandCopy removed;
    // When a pointer is passed, RemoveAlias fills it with the entry it removed.
    EXPECT_EQ(list.RemoveAlias("v", &removed), CCommandList::AliasChange::Removed);
    EXPECT_EQ(removed.help, "alias: \"print $1\"");
    EXPECT_FALSE(list.Lookup("v"));
}

}  // namespace
