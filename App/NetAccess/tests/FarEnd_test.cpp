// Calls through the simulated far end and the ports' driver threads: a ring
// reaches the right line and its state callback, an outgoing call is alerted
// and answered, a far-end clear brings its cause, and glare and a D-channel
// that goes down are handled.
#include "NetAccess/NetCardMgr.h"

#include "NetAccess/CallsEnabled.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "NetAccess/tests/LineTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace netaccess_test;
using platform::SimNetwork;

class FarEndTest : public ::testing::Test {
protected:
    // Starts one board of this type with two PRI ports and waits until every line is idle: a port
    // whose D-channel comes up makes its lines idle one after another.
    void StartBoard(SimBoardType type) {
        ConfigureBoards({SimBoardConfig{type, 2, SimCircuit::kPri, "rev"}});
        SeedBoard(0, 1, 1);
        WriteImage(m_root.Path());
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            for (std::int32_t line = 0; line < Port(slot)->GetLineCount(); ++line)
                ASSERT_TRUE(Reaches(Port(slot)->GetLine(line), st::kIdle)) << "port " << slot << " line " << line;
        }
        // Events from start-up are drained once the lines are idle and the board's events are
        // read, so Reported later sees only the test's own events.
        ASSERT_TRUE(SimNetwork::Instance().WaitForEventsRead(0, 5000));
        m_events.Take();
    }
    // The manager and its driver threads are destroyed before the recorder and the temporary root;
    // resetting a null pointer, after a test has already reset it, does nothing.
    void TearDown() override { m_manager.reset(); }

    CNetIsdnCard* Port(std::int32_t slot) const { return m_manager->GetBoard(0)->GetPort(slot); }
    // Waits until the line reaches the state.
    static bool Reaches(const CNetLine* line, std::int32_t state) {
        return WaitUntil([&] { return line->GetLineState() == state; });
    }
    // Waits until an event of the line with this new state was reported.
    bool Reported(const CNetLine* line, std::uint8_t kind, std::int32_t state) {
        return WaitUntil([&] {
            for (const NetLineEvent& event : m_events.Take()) {
                if (event.line == line && event.kind == kind && event.newState == state)
                    return true;
            }
            return false;
        });
    }

    testing_support::TempRoot m_root;
    EventRecorder m_events;
    std::unique_ptr<CNetCardMgr> m_manager;
};

// The rows fix the mapping from B-channel to line. T1 maps channel n to line n - 1. E1 does the
// same below 16 and maps to n - 2 above it, for example 17 to 15 and 31 to 29. Each row starts its
// own board and destroys it at the end.
TEST_F(FarEndTest, ARingReachesTheLineOfItsBChannel) {
    struct Case {
        SimBoardType type;
        std::uint32_t port;
        std::uint32_t bchan;
        std::int32_t line;
    };
    const Case cases[] = {
        {SimBoardType::kT1, 0, 5, 4},   {SimBoardType::kT1, 1, 23, 22}, {SimBoardType::kE1, 1, 15, 14},
        {SimBoardType::kE1, 0, 17, 15}, {SimBoardType::kE1, 1, 31, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bchan));
        StartBoard(c.type);
        std::uint32_t bchan = c.bchan;
        std::string error;
        ASSERT_TRUE(SimNetwork::Instance().Ring(0, c.port, &bchan, "201", "5551234", false, &error)) << error;
        CNetPHTline* line = Port(static_cast<std::int32_t>(c.port))->GetLine(c.line);
        ASSERT_TRUE(Reported(line, kLineEventStateChange, st::kInRinging));
        EXPECT_STREQ("201", line->GetCalledNumber());
        EXPECT_STREQ("5551234", line->GetCallingNumber());
        EXPECT_TRUE(line->IsIncoming());
        EXPECT_EQ(c.bchan, line->GetBchan());
        m_manager.reset();
    }
}

TEST_F(FarEndTest, AnIncomingCallIsAnsweredAndClearedByTheFarEnd) {
    StartBoard(SimBoardType::kT1);
    std::uint32_t bchan = 3;
    std::string error;
    ASSERT_TRUE(SimNetwork::Instance().Ring(0, 0, &bchan, "201", "5551234", false, &error)) << error;
    CNetPHTline* line = Port(0)->GetLine(2);
    ASSERT_TRUE(Reaches(line, st::kInRinging));
    // Both accept calls return 0, and the line is connected after the second.
    EXPECT_EQ(0, line->accept(2));
    EXPECT_EQ(0, line->accept(1));
    EXPECT_EQ(st::kConnected, line->GetLineState());
    ASSERT_TRUE(WaitUntil(
        [&] { return SimNetwork::Instance().Channel(0, 0, 3).state == platform::SimCallState::kInConnected; }));

    // The far end clears with cause 31: the line must go idle and keep 31 as its last cause, and
    // the far end's channel must return to idle.
    ASSERT_TRUE(SimNetwork::Instance().Clear(0, 0, &bchan, 31, &error)) << error;
    ASSERT_TRUE(Reaches(line, st::kIdle));
    EXPECT_EQ(31, line->GetLastCause());
    EXPECT_EQ(platform::SimCallState::kIdle, SimNetwork::Instance().Channel(0, 0, 3).state);
}

TEST_F(FarEndTest, AnOutgoingCallIsAlertedAnsweredAndRefusedBusy) {
    StartBoard(SimBoardType::kE1);
    CNetPHTline* line = Port(1)->GetLine(16);  // bchan 18
    ASSERT_EQ(0, line->call("5551234", "201"));
    ASSERT_TRUE(Reported(line, kLineEventBAvailable, st::kOutRinging));
    ASSERT_TRUE(Reaches(line, st::kOutRinging));
    const platform::SimChannelView channel = SimNetwork::Instance().Channel(0, 1, 18);
    EXPECT_EQ("5551234", channel.called);
    EXPECT_EQ("201", channel.calling);
    std::uint32_t bchan = 0;
    std::string error;
    // With bchan set to 0 the far end answers a call of its own choice and writes back the
    // channel, which must be 18.
    ASSERT_TRUE(SimNetwork::Instance().Answer(0, 1, &bchan, &error)) << error;
    EXPECT_EQ(18u, bchan);
    ASSERT_TRUE(Reaches(line, st::kConnected));
    EXPECT_EQ(0, line->disconnect());
    ASSERT_TRUE(Reaches(line, st::kIdle));

    // Refused busy: the line offers busy tone ("LocalBusy" is on by default).
    ASSERT_EQ(0, line->call("5551234", "201"));
    ASSERT_TRUE(Reaches(line, st::kOutRinging));
    ASSERT_TRUE(SimNetwork::Instance().Busy(0, 1, &bchan, &error)) << error;
    ASSERT_TRUE(Reaches(line, st::kFarEndBusy));
    // A busy refusal gives cause 17, and the line goes to kFarEndBusy as in the disconnect rows
    // with "LocalBusy" on.
    EXPECT_EQ(17, line->GetLastCause());
    EXPECT_EQ(0, line->disconnect());
    ASSERT_TRUE(Reaches(line, st::kIdle));
}

TEST_F(FarEndTest, GlareIsAnsweredBusyAndAnErrorRecoversTheLine) {
    StartBoard(SimBoardType::kT1);
    CNetPHTline* line = Port(0)->GetLine(0);
    ASSERT_EQ(0, line->call("5551234", "201"));
    ASSERT_TRUE(Reaches(line, st::kOutRinging));
    // The reject is searched for only among commands sent after this count, so older commands
    // cannot match.
    const std::size_t before = SimNetwork::Instance().Commands(0).size();
    std::uint32_t bchan = 1;
    std::string error;
    ASSERT_TRUE(SimNetwork::Instance().Ring(0, 0, &bchan, "201", "999", true, &error)) << error;
    ASSERT_TRUE(SimNetwork::Instance().WaitForCommands(0, 0x85, 1, 5000));
    const auto commands = SimNetwork::Instance().Commands(0);
    const auto reject = std::find_if(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                                     [](const platform::SimMessage& c) { return c[1] == 0x85; });
    ASSERT_NE(commands.end(), reject);
    // The reject must carry cause 17, which CauseText names PRIcausUSER_BUSY.
    EXPECT_EQ(17, (*reject)[10]);
    EXPECT_STREQ("5551234", line->GetCalledNumber());  // the offer changed nothing on the line

    // The board reports glare on a channel both ends took: the line is hung up.
    ASSERT_TRUE(Reaches(line, st::kIdle));
    ASSERT_EQ(0, line->call("5551234", "201"));
    ASSERT_TRUE(Reaches(line, st::kOutRinging));
    const std::uint8_t glare[] = {0, 32, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 102};
    ASSERT_TRUE(SimNetwork::Instance().InjectEvent(0, glare, sizeof glare, &error));
    ASSERT_TRUE(Reaches(line, st::kIdle));
}

TEST_F(FarEndTest, ADChannelThatGoesDownTakesItsLinesOutOfService) {
    StartBoard(SimBoardType::kT1);
    std::string error;
    // Port 1's D-channel goes down with status 0, so its lines leave service while port 0's lines
    // stay idle. Status 2 brings them back and writes the established text as the port status.
    ASSERT_TRUE(SimNetwork::Instance().SetDChannel(0, 1, 0, 0, &error)) << error;
    ASSERT_TRUE(Reaches(Port(1)->GetLine(22), st::kNotReady));
    EXPECT_EQ(st::kIdle, Port(0)->GetLine(0)->GetLineState());
    EXPECT_FALSE(Port(1)->IsDChannelUp());
    ASSERT_TRUE(SimNetwork::Instance().SetDChannel(0, 1, 2, 0, &error)) << error;
    ASSERT_TRUE(Reaches(Port(1)->GetLine(22), st::kIdle));
    EXPECT_EQ("N->U: port 1 D-Chan ESTABLISHED", StoredRegText(PortKey(0, 1), "PortStatus"));

    // A layer-2 error is only written as the port status.
    ASSERT_TRUE(SimNetwork::Instance().SetDChannel(0, 1, 2, 8, &error)) << error;
    ASSERT_TRUE(WaitUntil(
        [&] { return StoredRegText(PortKey(0, 1), "PortStatus") == "N->U: port 1, Err Code H: DISC, L2=8"; }));
    EXPECT_EQ(st::kIdle, Port(1)->GetLine(22)->GetLineState());
}

TEST_F(FarEndTest, AlarmsTakeTheLinkDownAndBackUp) {
    StartBoard(SimBoardType::kT1);
    std::string error;
    const std::size_t before = SimNetwork::Instance().Commands(0).size();
    ASSERT_TRUE(SimNetwork::Instance().SetAlarms(0, 0, platform::kSimAlarmRed | platform::kSimAlarmBlue, &error));
    // StoredNumber answers -1 for a value that is not four bytes, so an absent LinkStatus cannot
    // match 0x110.
    ASSERT_TRUE(WaitUntil([&] { return StoredNumber(PortKey(0, 0), "LinkStatus") == 0x110; }));
    EXPECT_TRUE(WaitUntil([&] { return !Port(0)->IsLinkUp(); }));
    // The protocol is disabled, and the far end's D-channel goes down with it.
    ASSERT_TRUE(SimNetwork::Instance().WaitForCommands(0, 0xA1, 1, 5000));
    ASSERT_TRUE(Reaches(Port(0)->GetLine(0), st::kNotReady));
    EXPECT_EQ(st::kIdle, Port(1)->GetLine(0)->GetLineState());
    ASSERT_TRUE(SimNetwork::Instance().SetAlarms(0, 0, 0, &error));
    ASSERT_TRUE(Reaches(Port(0)->GetLine(0), st::kIdle));
    EXPECT_TRUE(Port(0)->IsLinkUp());
    // Counting only the commands sent after the alarms began, exactly one command with 0xB6 at
    // byte 1 must have been sent.
    const auto commands = SimNetwork::Instance().Commands(0);
    EXPECT_EQ(1, std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                               [](const platform::SimMessage& c) { return c[1] == 0xB6; }));
}

}  // namespace
