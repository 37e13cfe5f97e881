// The line commands over the global list of network lines and their phone
// lines: the empty forms, the line states three to a row, and the call
// counters by range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetAccess/NetLine.h"
#include "NetAccess/tests/LineTestSupport.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "calls/Studio.h"
#include "shell/tests/ShellTestContext.h"

namespace {

// What a phone line reads of its network line: only the board, port and channel matter here.
class TestLink final : public CNetLineLink {
public:
    // A phone line reads only the board, port and channel from this link, and they show in `calls`
    // as B-P-CH.
    TestLink(int32_t board, int32_t port, int32_t channel) : m_board(board), m_port(port), m_channel(channel) {}
    int32_t GetLineState() const override { return net_line_state::kIdle; }
    const char* GetStateName() const override { return "Idle"; }
    bool IsIncoming() const override { return false; }
    bool IsEnabled() const override { return true; }
    const char* GetCalledNumber() const override { return ""; }
    const char* GetCallingNumber() const override { return ""; }
    Route64* GetRoute() override { return nullptr; }
    int32_t GetBoard() const override { return m_board; }
    int32_t GetPort() const override { return m_port; }
    int32_t GetChannel() const override { return m_channel; }
    int32_t Seize(const char*) override { return 0; }
    int32_t Accept(int32_t) override { return 0; }
    int32_t Disconnect() override { return 0; }
    int32_t BusyOut(bool) override { return 0; }
    int32_t DialDigit(char) override { return 0; }

private:
    int32_t m_board;
    int32_t m_port;
    int32_t m_channel;
};

// The legend and column heads that `calls` prints below its title.
const std::string kLegend =
    "SFAIL=Seize failed\n LAST=Seize failed since last OK seize\n IDLE=Seize failed on idle\n"
    "LN B-P-CH    IN   OUT SFAIL  LAST  IDLE Tmr (s) Stat Studio\n"
    "-- ------ ----- ----- ----- ----- ----- ------- ---- ---------\n";

// The global list of network lines starts empty here, and each line command then prints the same
// notice.
TEST(LineCommands, WithoutLinesEachSaysSo) {
    ShellTestContext shell;
    ASSERT_EQ(CNetLine::GetLineCount(), 0);
    for (const char* line : {"allstat", "calls", "calls 3", "callsreset"})
        EXPECT_EQ(shell.Run(line), "No lines found!\n") << line;
}

class LineCommandsTest : public ::testing::Test {
protected:
    // Registers five lines in these states; the list puts the newest first, so the last idle line
    // is index 0.
    void SetUp() override {
        const int32_t states[] = {net_line_state::kIdle, net_line_state::kConnected, net_line_state::kInRinging,
                                  net_line_state::kSeized, net_line_state::kIdle};
        for (int32_t state : states) {
            m_lines.push_back(std::make_unique<netaccess_test::IdleNetLine>(state));
            m_lines.back()->Register();
        }
        // The newest line (index 0 of the list) has a phone line on board 1, port 0, channel 7,
        // with two incoming calls, a studio and the position 3.
        m_phoneLine = HPhoneLine(new CPhoneLine(false));
        m_phoneLine.GetBody()->Release();
        CPhoneLine* body = PhoneLineOf(m_phoneLine);
        body->AdoptNetLine(std::make_unique<TestLink>(1, 0, 7));
        body->CountIncomingCall();
        body->CountIncomingCall();
        body->SetPosition(3);
        auto* studio = new CStudio("Studio A", "");
        body->SetStudio(HStudioBase(static_cast<CStudioBase*>(studio)));
        studio->Release();
        m_lines.back()->SetPhoneLine(m_phoneLine);
    }
    void TearDown() override {
        m_lines.back()->SetPhoneLine(HPhoneLine());
        PhoneLineOf(m_phoneLine)->SetStudio(HStudioBase());
    }

    std::vector<std::unique_ptr<netaccess_test::IdleNetLine>> m_lines;
    HPhoneLine m_phoneLine;
    ShellTestContext m_shell;
};

TEST_F(LineCommandsTest, AllStatShowsTheLinesThreeToARowNumberedDown) {
    EXPECT_EQ(m_shell.Run("allstat"),
              "(Note: Line numbering order matches B channel order.)\n"
              "\n"
              " =|=line  5 :       idle =|= line  4 :     seized =|= line  3 :  inringing =|= \n"
              " =|=line  2 :  connected =|= line  1 :       idle =|= \n");
}

TEST_F(LineCommandsTest, CallsShowsTheCountersOfTheLinesInRange) {
    const std::string idle = CNetLine::StateAbbrev(net_line_state::kIdle);
    const std::string seized = CNetLine::StateAbbrev(net_line_state::kSeized);
    const std::string first = " 0 1-0-07     2     0     0     0     0       " +
                              std::to_string(PhoneLineOf(m_phoneLine)->GetSecondsOnTimer()) + " " + idle +
                              " Studio A(3)\n";
    const std::string second = " 1 0-0-00     0     0     0     0     0       0 " + seized + " ?(-1)\n";
    EXPECT_EQ(m_shell.Run("calls 0 1"), "Call Counters: Lines 0 - 1\n" + kLegend + first + second);
    EXPECT_EQ(m_shell.Run("calls 1 0"), "Call Counters: Lines 1 - 1\n" + kLegend + second);
    EXPECT_EQ(m_shell.Run("calls 0"), "Call Counters: Line 0\n" + kLegend + first);
    EXPECT_EQ(m_shell.Run("calls 9"), "Call Counters: Line 9\n" + kLegend);
    const std::string all = m_shell.Run("calls");
    EXPECT_EQ(all.rfind("Call Counters: All lines\n" + kLegend + first + second, 0), 0u);
    EXPECT_NE(all.find("\n 4 0-0-00"), std::string::npos);

    // `callsreset` zeroes the counters of every phone line, here the two incoming calls.
    EXPECT_EQ(m_shell.Run("callsreset"), "Call counters reset for all lines\n");
    EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetCounters().incoming, 0u);
}

}  // namespace
