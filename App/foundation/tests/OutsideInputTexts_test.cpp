// The lines of a log that clients' input writes, told apart by source and text: each distinct line
// of a client is said, a repeated one is counted and said with its count a minute on, and a flood
// of lines from one client stays within its budget a minute and costs another client nothing.
#include "foundation/OutsideInputTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"

namespace {

constexpr uint32_t kClient = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kOtherClient = 0x0A000002;
constexpr uint64_t kMinuteMs = 60000;

class OutsideInputTextsTest : public ::testing::Test {
protected:
    OutsideInputTextsTest() { COutsideInputLine::ForgetAllSources(); }

    // The client gives the line; what the log gets.
    void Give(uint32_t source, const std::string& text) {
        for (std::string& line : OutsideInputTextsLines(m_texts.Note(source, text), source, text))
            m_lines.push_back(std::move(line));
    }
    size_t Bytes() const {
        size_t bytes = 0;
        for (const std::string& line : m_lines)
            bytes += line.size();
        return bytes;
    }

    platform::FakeClock m_clock;
    platform::ScopedClock m_installed{m_clock};
    COutsideInputTexts m_texts;
    std::vector<std::string> m_lines;
};

TEST_F(OutsideInputTextsTest, EachDistinctLineIsSaidAndARepeatedOneIsCountedUntilTheNextMinute) {
    for (const char* line : {"USER anonymous\n", "PASS ****\n", "NOOP\n", "CWD pub\n", "NOOP\n", "RETR a.bin\n",
                             "NOOP\n", "NOOP\n", "CWD pub\n"})
        Give(kClient, line);
    EXPECT_EQ(m_lines,
              (std::vector<std::string>{"USER anonymous\n", "PASS ****\n", "NOOP\n", "CWD pub\n", "RETR a.bin\n"}));
    m_lines.clear();
    m_clock.Advance(kMinuteMs);
    Give(kClient, "NOOP\n");
    EXPECT_EQ(m_lines, (std::vector<std::string>{"10.0.0.1: 1 more lines in the last minute\n",
                                                 "NOOP (4 times in the last minute)\n"}));
}

TEST_F(OutsideInputTextsTest, AFloodOfLinesStaysWithinTheBudgetAndAnotherClientIsStillHeard) {
    // 6,000 distinct lines a minute for two minutes, the other client giving one line a minute.
    size_t saidInFirstMinute = 0;
    for (int minute = 0; minute < 2; ++minute) {
        m_lines.clear();
        Give(kOtherClient, "CWD minute" + std::to_string(minute) + "\n");
        for (int i = 0; i < 6000; ++i) {
            Give(kClient, "RETR missing" + std::to_string(i) + ".bin\n");
            m_clock.Advance(10);
        }
        EXPECT_EQ(m_lines.front(), "CWD minute" + std::to_string(minute) + "\n");
        EXPECT_LE(Bytes(), COutsideInputTexts::kBudgetBytes + 100) << minute;
        if (minute == 0)
            saidInFirstMinute = m_lines.size() - 1;
    }
    EXPECT_EQ(m_lines[1], "10.0.0.1: " + std::to_string(6000 - saidInFirstMinute) + " more lines in the last minute\n");
}

TEST_F(OutsideInputTextsTest, SourcesBeyondTheTableShareOneBudget) {
    for (uint32_t source = kClient; source < kClient + 200; ++source) {
        for (int i = 0; i < 100; ++i)
            Give(source, "SIZE " + std::to_string(source) + "/" + std::to_string(i) + "\n");
    }
    // The table's sources say all their lines; the others share one budget.
    const size_t tableLines = 100 * COutsideInputTexts::kMostSources;
    ASSERT_GT(m_lines.size(), tableLines);
    EXPECT_EQ(m_lines[tableLines], "SIZE 167772177/0\n");
    size_t othersBytes = 0;
    for (size_t i = tableLines; i < m_lines.size(); ++i)
        othersBytes += m_lines[i].size();
    EXPECT_LE(othersBytes, COutsideInputTexts::kBudgetBytes);
}

}  // namespace
