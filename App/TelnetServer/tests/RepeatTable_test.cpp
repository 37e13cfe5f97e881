// The repeat table: slots, due times on a moved clock, and entries that end.
#include "TelnetServer/RepeatTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TelnetServer/tests/ScriptedInterpreter.h"
#include "TelnetServer/tests/TableContext.h"
#include "TelnetServer/tests/TextOutput.h"
#include "platform/Clock.h"

namespace {

// The time zone and clock are set up before the context, and m_table refers into m_context, so the
// order of these members must stay as it is. Advance takes milliseconds, while periods are in
// seconds.
class RepeatTableTest : public ::testing::Test {
protected:
    // 10:00:00 local time (the test runs in UTC).
    platform::ScopedTimeZone m_zone{"UTC"};
    platform::FakeClock m_clock{platform::FakeClock::kDefaultWallTime + 10 * 3600};
    platform::ScopedClock m_useClock{m_clock};
    TextOutput m_output;
    TableContext m_context{m_output};
    CRepeatTable& m_table = m_context.table;
    ScriptedInterpreter m_interpreter;

    // Every call passes the fake clock's current wall time as "now".
    void RunDue() { m_table.RunDue(platform::WallTime(), m_interpreter, m_context, m_output); }
    size_t Runs() { return m_interpreter.Lines().size(); }
};

// At 59 s the entry is not yet due; at 60 s it is. The second RunDue at the same time runs
// nothing, because each run moves nextRun on by the period.
TEST_F(RepeatTableTest, AnEntryRunsAtOnceAndThenEveryPeriod) {
    ASSERT_TRUE(m_table.Add(60, "tick", platform::WallTime()));
    RunDue();
    EXPECT_EQ(Runs(), 1u);
    m_clock.Advance(59'000);
    RunDue();
    EXPECT_EQ(Runs(), 1u);
    m_clock.Advance(1'000);
    RunDue();
    EXPECT_EQ(Runs(), 2u);
    m_clock.Advance(60'000);
    RunDue();
    RunDue();
    EXPECT_EQ(Runs(), 3u);
    EXPECT_EQ(m_output.text, "ran tick\nran tick\nran tick\n");
}

TEST_F(RepeatTableTest, SlotsAreTakenLowestFirstAndThe33rdIsRefused) {
    // kSlotCount entries fill every slot. Remove(32) fails, which shows the slot indexes run from
    // 0 to 31. The freed slot 7 is the lowest free one, so "again" goes there.
    for (uint32_t i = 0; i < CRepeatTable::kSlotCount; ++i)
        ASSERT_TRUE(m_table.Add(10, ("c" + std::to_string(i)).c_str(), 0)) << i;
    EXPECT_FALSE(m_table.Add(10, "one too many", 0));
    EXPECT_TRUE(m_table.Remove(7));
    EXPECT_FALSE(m_table.Remove(7));
    EXPECT_FALSE(m_table.Remove(32));
    ASSERT_TRUE(m_table.Add(5, "again", 0));
    EXPECT_EQ(m_table.Slot(7).text, "again");
    EXPECT_EQ(m_table.Slot(7).periodSeconds, 5u);
}

TEST_F(RepeatTableTest, ALineThatEndsTheSessionRunsOnceAndFreesItsEntry) {
    // "bye" is the line that ends the session. Its slot is free after its single run, while "stay"
    // keeps its slot.
    ASSERT_TRUE(m_table.Add(5, "bye", platform::WallTime()));
    ASSERT_TRUE(m_table.Add(5, "stay", platform::WallTime()));
    RunDue();
    EXPECT_FALSE(m_table.Slot(0).inUse);
    EXPECT_TRUE(m_table.Slot(1).inUse);
    // The entry that stays was moved on by its period before it ran.
    EXPECT_EQ(m_table.Slot(1).nextRun, platform::WallTime() + 5);
    m_clock.Advance(5'000);
    RunDue();
    EXPECT_EQ(m_interpreter.Lines(), (std::vector<std::string>{"bye", "stay", "stay"}));
}

TEST_F(RepeatTableTest, AnEntryMayChangeTheTableWhileItRuns) {
    // Running this line adds a new entry while RunDue is still going through the table. It goes
    // into the lowest free slot, 1, with period 7 and text "added later".
    ASSERT_TRUE(m_table.Add(5, "every 7 added later", platform::WallTime()));
    RunDue();
    ASSERT_TRUE(m_table.Slot(1).inUse);
    EXPECT_EQ(m_table.Slot(1).text, "added later");
    EXPECT_EQ(m_table.Slot(1).periodSeconds, 7u);
}

TEST_F(RepeatTableTest, ADailyEntryComesAtItsTimeOfDay) {
    // Later today: 10:30:15 today.
    ASSERT_TRUE(m_table.AddDaily(10, 30, 15, "later", platform::WallTime()));
    // 10:30:15 is 1815 s after 10:00:00. Daily entries use a period of 86400 s.
    EXPECT_EQ(m_table.Slot(0).nextRun, platform::WallTime() + 30 * 60 + 15);
    EXPECT_EQ(m_table.Slot(0).periodSeconds, 86400u);
    // Already past today: 09:00 tomorrow.
    ASSERT_TRUE(m_table.AddDaily(9, 0, 0, "tomorrow", platform::WallTime()));
    // 09:00 has already passed today, so the next run is tomorrow: 24 − 1 = 23 hours from now.
    EXPECT_EQ(m_table.Slot(1).nextRun, platform::WallTime() + 23 * 3600);
    // Moving the clock on by exactly 1815 s makes only "later" due; "tomorrow" is still 21.5 hours
    // away.
    m_clock.Advance((30 * 60 + 15) * 1000);
    RunDue();
    EXPECT_EQ(m_interpreter.Lines(), std::vector<std::string>{"later"});
}

}  // namespace
