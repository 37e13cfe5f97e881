// The bulk call generator: its test number file with its limits, and rounds
// over a simulated board's lines that the far end sees as calls.
#include "NetAccess/BulkCallGenerator.h"

#include "NetAccess/NetCardMgr.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using namespace netaccess_test;

// Each case writes the text as the file (or removes it), reads it into a fresh settings object and
// checks the result, the outgoing line count and the numbers. The text is the line count, then the
// count of numbers, then the numbers. The rows fix the limits: 32 lines pass and 40 fail, 101
// numbers fail, a 10-character number passes and an 11-character one fails. A missing file and
// every refused row here expect 12 lines and the default numbers.
TEST(SimCallFileTest, ReadWithItsLimitsOrTheDefaults) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
        SimCallFile result;
        std::int32_t lines;
        std::vector<std::string> numbers;
    };
    // The rows that expect the defaults compare against this copy of the default list.
    const std::vector<std::string> defaults = DefaultSimCallSettings().numbers;
    const std::vector<Case> cases = {
        {"no file", nullptr, SimCallFile::kMissing, 12, defaults},
        {"a small file", "2\n3\n111\n222\n333\n", SimCallFile::kRead, 2, {"111", "222", "333"}},
        {"the largest counts", "32\n0\n", SimCallFile::kRead, 32, {}},
        {"ten characters", "1\n1\n0123456789\n", SimCallFile::kRead, 1, {"0123456789"}},
        {"40 lines", "40\n1\n111\n", SimCallFile::kInvalid, 12, defaults},
        {"101 numbers", "2\n101\n1\n", SimCallFile::kInvalid, 12, defaults},
        {"a negative count", "-1\n1\n1\n", SimCallFile::kInvalid, 12, defaults},
        {"eleven characters", "1\n1\n01234567890\n", SimCallFile::kInvalid, 12, defaults},
        {"fewer numbers than counted", "1\n3\n111\n", SimCallFile::kInvalid, 12, defaults},
        {"not a number", "two\n1\n1\n", SimCallFile::kInvalid, 12, defaults},
        {"empty", "", SimCallFile::kInvalid, 12, defaults},
    };
    testing_support::TempRoot root;
    const std::string path = (root.Path() / "simcall.txt").string();
    for (const Case& c : cases) {
        // Removing the file first keeps an earlier row's file from being read by the "no file"
        // row.
        std::filesystem::remove(path);
        if (c.text != nullptr)
            std::ofstream(path) << c.text;
        // A new object for each row, so values read by an earlier row cannot pass for this row's
        // result.
        SimCallSettings settings;
        EXPECT_EQ(c.result, ReadSimCallFile(path, &settings)) << c.name;
        EXPECT_EQ(c.lines, settings.outgoingLines) << c.name;
        EXPECT_EQ(c.numbers, settings.numbers) << c.name;
    }
}

// LoadSettings takes its file from C/simcall.txt under the temporary root, so the 3 lines and the
// single number 777 written here must be what it returns.
TEST(SimCallFileTest, TheHubReadsItFromTheRootOfDriveC) {
    testing_support::TempRoot root;
    std::filesystem::create_directories(root.Path() / "C");
    std::ofstream(root.Path() / "C" / "simcall.txt") << "3\n1\n777\n";
    const SimCallSettings settings = CBulkCallGenerator::LoadSettings();
    EXPECT_EQ(3, settings.outgoingLines);
    EXPECT_EQ(std::vector<std::string>{"777"}, settings.numbers);
}

// One simulated T1 board is started before each test. Line(i) reads lines of port slot 1 of board
// 0, while CalledAt reads the far end's channels of port 0.
class BulkCallGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureBoards({platform::SimBoardConfig{platform::SimBoardType::kT1, 1, platform::SimCircuit::kPri, "rev"}});
        SeedBoard(0, 1, 1);
        WriteImage(m_root.Path());
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        ASSERT_TRUE(WaitUntil([&] { return Line(1)->GetLineState() == st::kIdle; }));
    }
    CNetPHTline* Line(std::int32_t i) const { return m_manager->GetBoard(0)->GetPort(1)->GetLine(i); }
    bool Round(CBulkCallGenerator& generator) {
        // The stop check always answers true here, so the round runs to its end; the last test
        // shows that a false answer makes RunRound return false.
        return generator.RunRound(*m_manager, [](std::uint32_t) { return true; });
    }
    // The called number the far end sees on a B-channel.
    static std::string CalledAt(std::uint32_t bchan) {
        return platform::SimNetwork::Instance().Channel(0, 0, bchan).called;
    }

    testing_support::TempRoot m_root;
    std::unique_ptr<CNetCardMgr> m_manager;
};

TEST_F(BulkCallGeneratorTest, CallsGoToTheTestNumbersInTurnAndLongCallsAreHungUp) {
    SimCallSettings settings;
    settings.outgoingLines = 2;
    settings.numbers = {"111", "222", "333"};
    CBulkCallGenerator generator(settings);
    ASSERT_TRUE(Round(generator));
    ASSERT_TRUE(WaitUntil([&] { return Line(0)->GetLineState() == st::kOutRinging; }));
    ASSERT_TRUE(WaitUntil([&] { return Line(1)->GetLineState() == st::kOutRinging; }));
    EXPECT_EQ("111", CalledAt(1));
    EXPECT_EQ("222", CalledAt(2));
    EXPECT_EQ(st::kIdle, Line(2)->GetLineState());  // only two lines per port

    // The far end answers line 0; line 1 rings on until the generator hangs it up.
    std::uint32_t bchan = 1;
    std::string error;
    ASSERT_TRUE(platform::SimNetwork::Instance().Answer(0, 0, &bchan, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return Line(0)->GetLineState() == st::kConnected; }));
    for (int round = 0; round < CBulkCallGenerator::kMaxRounds; ++round)
        ASSERT_TRUE(Round(generator));
    EXPECT_EQ(st::kOutRinging, Line(1)->GetLineState());
    ASSERT_TRUE(Round(generator));
    ASSERT_TRUE(WaitUntil([&] { return Line(1)->GetLineState() == st::kIdle; }));
    ASSERT_TRUE(Round(generator));
    ASSERT_TRUE(WaitUntil([&] { return CalledAt(2) == "333"; }));
    EXPECT_EQ(st::kConnected, Line(0)->GetLineState());
    EXPECT_EQ(0u, generator.GetNextNumberIndex());
}

TEST_F(BulkCallGeneratorTest, AStopEndsTheRoundAndNoNumbersPlaceNoCall) {
    CBulkCallGenerator stopped(DefaultSimCallSettings());
    EXPECT_FALSE(stopped.RunRound(*m_manager, [](std::uint32_t) { return false; }));
    SimCallSettings none;
    none.numbers.clear();
    CBulkCallGenerator empty(none);
    EXPECT_TRUE(Round(empty));
    EXPECT_EQ(st::kIdle, Line(0)->GetLineState());
}

}  // namespace
