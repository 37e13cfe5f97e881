// A line that outside input triggers: said once per source, then counted and said with its count
// once a minute; sources beyond the table share one entry, so many senders cannot each get a line;
// a line whose senders cannot be told apart has a few lines a minute for all of them.
#include "foundation/OutsideInputLine.h"
#include "foundation/tests/TimedLinesFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TRACE_MODULE(96, "OutsideInputLineTest");

namespace {

constexpr uint32_t kFirstSource = 0x0A000001;

class OutsideInputLineTest : public TimedLinesFixture {
protected:
    OutsideInputLineTest() : TimedLinesFixture(96) { COutsideInputLine::ForgetAllSources(); }

    // One bad datagram from each of `sources` addresses from `first` on, `rounds` times over, a step apart.
    void Refuse(uint32_t sources, int rounds = 1, uint64_t stepMs = 0, uint32_t first = kFirstSource) {
        for (int round = 0; round < rounds; ++round) {
            for (uint32_t i = 0; i < sources; ++i)
                TRACE_ERROR_FROM(first + i, "CPlace::Read: Wrong size! (host=%X)\n", first + i);
            clock.Advance(stepMs);
        }
    }
};

TEST_F(OutsideInputLineTest, OneSourceIsSaidOnceThenWithItsCountOnceAMinute) {
    // 10,000 times a minute for three minutes.
    Refuse(1, 30000, 6);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "e: CPlace::Read: Wrong size! (host=A000001)\n");
    EXPECT_EQ(lines[1], "e: CPlace::Read: Wrong size! (host=A000001) (10000 times in the last minute)\n");
    EXPECT_EQ(lines[2], lines[1]);
}

TEST_F(OutsideInputLineTest, ManySourcesGetTheTableAndOneLineForAllOthers) {
    Refuse(5000, 3, 20000);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), COutsideInputLine::kMostSources + 1);
    EXPECT_EQ(lines.back(), "e: CPlace::Read: Wrong size! (host=A000011)\n");
    // A minute on: each source of the table once with its count, and all others in one line.
    Refuse(5000, 1);
    const std::vector<std::string> later = Lines();
    ASSERT_EQ(later.size(), 2 * (COutsideInputLine::kMostSources + 1));
    EXPECT_EQ(later[COutsideInputLine::kMostSources + 1],
              "e: CPlace::Read: Wrong size! (host=A000001) (3 times in the last minute)\n");
    EXPECT_EQ(later.back(),
              "e: CPlace::Read: Wrong size! (host=A000011) (14952 times in the last minute from other sources)\n");
}

TEST_F(OutsideInputLineTest, ASourceSilentForAMinuteGivesItsPlaceToANewOne) {
    Refuse(COutsideInputLine::kMostSources, 1, 60000);
    Refuse(COutsideInputLine::kMostSources, 1, 0, kFirstSource + 1000);
    EXPECT_EQ(Lines().size(), 2 * COutsideInputLine::kMostSources);
    EXPECT_EQ(Lines().back(), "e: CPlace::Read: Wrong size! (host=A0003F8)\n");
    // Each place keeps its own sources; an information line goes to the file's module; a fresh
    // start forgets every source.
    const auto refuse = [](int number) { TRACE_INFO_FROM(kFirstSource, "CPlace::Accept: refused %d\n", number); };
    refuse(2);
    refuse(3);
    EXPECT_EQ(Lines().back(), "i: CPlace::Accept: refused 2\n");
    COutsideInputLine::ForgetAllSources();
    refuse(4);
    EXPECT_EQ(Lines().back(), "i: CPlace::Accept: refused 4\n");
}

TEST_F(OutsideInputLineTest, ALineWithOneBudgetForAllSaysAFewAMinuteAndCountsTheRest) {
    // Made-up senders that come and go, 100 a minute for two minutes and a half.
    for (uint32_t sender = 0; sender < 250; ++sender) {
        TRACE_ERROR_FEW_A_MINUTE(3, "CPlace::Gone: %X\n", sender);
        clock.Advance(600);
    }
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "e: CPlace::Gone: 0\n");
    EXPECT_EQ(lines[2], "e: CPlace::Gone: 2\n");
    EXPECT_EQ(lines[3], "e: CPlace::Gone: 64 (98 times in the last minute)\n");
    EXPECT_EQ(lines[4], "e: CPlace::Gone: 65\n");
    EXPECT_EQ(lines[6], "e: CPlace::Gone: C8 (98 times in the last minute)\n");
}

}  // namespace
