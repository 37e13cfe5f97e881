// The global line list, the free-line search and the state names.
#include "NetAccess/NetLine.h"
#include "NetAccess/tests/LineTestSupport.h"

#include <gtest/gtest.h>

namespace {

using netaccess_test::IdleNetLine;

// Four lines are registered and a is registered a second time; the count of 4 and the order
// seized, c, b, a show that each registration goes to the head of the list. AllocFreeLine skips
// the seized line, marks the line it returns as bound, and returns null once every idle line is
// bound.
TEST(NetLineTest, FreeLinesAreHandedOutNewestFirst) {
    IdleNetLine a;
    IdleNetLine b;
    IdleNetLine c;
    IdleNetLine seized;
    seized.Put(net_line_state::kSeized);
    a.Register();
    b.Register();
    c.Register();
    seized.Register();
    a.Register();  // a second registration changes nothing
    EXPECT_EQ(4, CNetLine::GetLineCount());
    EXPECT_EQ(&seized, CNetLine::GetFirstLine());
    EXPECT_EQ(&c, seized.GetNextLine());

    EXPECT_EQ(3, CNetLine::CountFreeLines());
    EXPECT_EQ(&c, CNetLine::AllocFreeLine());
    EXPECT_TRUE(c.IsBound());
    EXPECT_EQ(2, CNetLine::CountFreeLines());
    EXPECT_EQ(&b, CNetLine::AllocFreeLine());
    EXPECT_EQ(&a, CNetLine::AllocFreeLine());
    EXPECT_EQ(0, CNetLine::CountFreeLines());
    EXPECT_EQ(nullptr, CNetLine::AllocFreeLine());

    // Clearing the bound flag is all it takes to make a line free again: the next search finds b
    // even though c and a stay bound.
    b.SetBound(false);
    EXPECT_EQ(&b, CNetLine::AllocFreeLine());
}

// Destroying a registered line unlinks it. After gone leaves scope the count drops back to one,
// and kept is left as both the head and the tail.
TEST(NetLineTest, ADestroyedLineLeavesTheList) {
    IdleNetLine kept;
    kept.Register();
    {
        IdleNetLine gone;
        gone.Register();
        EXPECT_EQ(2, CNetLine::GetLineCount());
    }
    EXPECT_EQ(1, CNetLine::GetLineCount());
    EXPECT_EQ(&kept, CNetLine::GetFirstLine());
    EXPECT_EQ(nullptr, kept.GetNextLine());
}

// Codes 3, 9 and 14 have entries in both tables. 15 and -1 fall outside them and give "?".
TEST(NetLineTest, StateNames) {
    EXPECT_STREQ("idle", CNetLine::StateName(3));
    EXPECT_STREQ("farEndBusy", CNetLine::StateName(14));
    EXPECT_STREQ("febz", CNetLine::StateAbbrev(14));
    EXPECT_STREQ("szed", CNetLine::StateAbbrev(9));
    EXPECT_STREQ("?", CNetLine::StateName(15));
    EXPECT_STREQ("?", CNetLine::StateName(-1));
    EXPECT_STREQ("?", CNetLine::StateAbbrev(15));
}

// A fresh IdleNetLine starts idle, shared, unregistered and unflagged, with last cause 256, no
// called number and no valid phone line.
TEST(NetLineTest, DefaultsOfTheBase) {
    IdleNetLine line;
    EXPECT_EQ(net_line_state::kIdle, line.GetLineState());
    EXPECT_TRUE(line.IsShared());
    EXPECT_FALSE(line.IsRegistered());
    EXPECT_EQ(256, line.GetLastCause());
    EXPECT_EQ(3, line.ReadValue());
    EXPECT_EQ(nullptr, line.GetCalledNumber());
    EXPECT_FALSE(line.GetPhoneLine().IsValid());
    EXPECT_FALSE(line.IsFlagA());
}

}  // namespace
