// Events from the board are outside input: what the dispatcher refuses,
// what it only notes, and what it does with events for the lines of a port.
#include "NetAccess/NetCardMgr.h"

#include "NetAccess/NetBoards.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "foundation/TraceModules.h"
#include "testing/TempRoot.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using namespace netaccess_test;

// The event is 512 zero bytes. Byte 0 holds the port, byte 1 the message code and byte 6 the
// B-channel, and each pair in bytes overwrites one more offset. The rows below tie byte 20 to the
// calling number's length and byte 52 to the called number's, byte 16 to a status or cause, and
// byte 18 to a disconnect's cause.
std::vector<std::uint8_t> Event(std::uint8_t port, std::uint8_t code, std::uint8_t bchan,
                                std::vector<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
    std::vector<std::uint8_t> event(512, 0);
    event[0] = port;
    event[1] = code;
    event[6] = bchan;
    for (const auto& [offset, value] : bytes)
        event[offset] = value;
    return event;
}

// A disconnect keeps its cause at byte 18, so cutting it to 18 bytes drops the cause, and the
// dispatcher must refuse the event as too short.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> event, std::size_t size) {
    event.resize(size);
    return event;
}

class DriverEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureBoards({SimBoardConfig{SimBoardType::kE1, 2, SimCircuit::kPri, "rev"}});
        SeedBoard(0, 1, 1);
        WriteImage(m_root.Path());
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        ASSERT_TRUE(WaitUntil([&] { return Port(1)->GetLine(29)->GetLineState() == st::kIdle; }));
        ASSERT_TRUE(platform::SimNetwork::Instance().WaitForEventsRead(0, 5000));
        // The driver threads stop, so that only the test dispatches.
        m_manager->GetBoard(0)->StopPorts();
    }

    CNetIsdnCard* Port(std::int32_t slot) const { return m_manager->GetBoard(0)->GetPort(slot); }
    // Port 0 dispatches the event as its driver thread would: holding the board's event mutex
    // and its dispatcher.
    void Dispatch(const std::vector<std::uint8_t>& event) const {
        CNetBoards* board = m_manager->GetBoard(0);
        const std::lock_guard<std::mutex> reading(board->GetEventMutex());
        const CThreadRole::CHold dispatching(board->GetEventDispatcher());
        Port(0)->DispatchEvent(event.data(), event.size());
    }
    // Every line's state, both ports.
    std::vector<std::int32_t> States() const {
        std::vector<std::int32_t> states;
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            for (std::int32_t i = 0; i < Port(slot)->GetLineCount(); ++i)
                states.push_back(Port(slot)->GetLine(i)->GetLineState());
        }
        return states;
    }

    testing_support::TempRoot m_root;
    std::unique_ptr<CNetCardMgr> m_manager;
};

TEST_F(DriverEventsTest, BadEventsAreRefusedWithATraceAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* trace;
    };
    const std::vector<Case> cases = {
        {"short event", {0, 4, 0}, "event refused: event too short"},
        {"disconnect without its cause", Cut(Event(0, 5, 1), 18), "event refused: event too short"},
        {"unknown message type", Event(0, 9, 1), "UNKNOWN MESSAGE:<-DriverMsgs: 0x0009"},
        {"message type past the table", Event(0, 200, 1), "UNKNOWN MESSAGE:<-DriverMsgs: 0x00c8"},
        {"bchan outside the port", Event(0, 1, 32, {{20, 1}, {26, '1'}, {52, 1}, {56, '2'}}),
         "findusedBline: Line is invalid line=30, bchan=32"},
        {"bchan 16 of an E1 port", Event(1, 4, 16), "got a bchan value == 16 on an E1 card"},
        {"port that does not exist", Event(7, 4, 1), "for port 7, which does not exist"},
        {"calling number longer than its field", Event(0, 1, 1, {{20, 27}, {52, 1}, {56, '2'}}),
         "calling number longer than its field"},
        {"called number longer than its field", Event(0, 1, 1, {{20, 1}, {26, '1'}, {52, 32}}),
         "called number longer than its field"},
        {"status", Event(0, 7, 1), "ERROR: UNEXPECTED L3L4mSTATUS_IND."},
        {"unsupported", Event(0, 18, 1), "UNSUPPORTED Msg L3L4m?"},
        {"board identity out of place", Event(0, 59, 0), "L3L4mBOARD_ID message appeared in wrong place!"},
        {"restart", Event(0, 13, 1), "L3L4mRESTART"},
        {"call rejected", Event(0, 61, 1, {{16, 17}}), "L3L4mCALL_REJECT cause= "},
        {"hook flash", Event(0, 62, 1), "bChan=1,Call_ref=0,L4_ref=0]: L3L4mHOOKFLASH"},
    };
    // No row may change a state, so every row is compared with this one snapshot.
    const std::vector<std::int32_t> before = States();
    for (const Case& c : cases) {
        // The capture lives only for this row, so its count holds only this row's trace.
        testing_support::TraceCapture trace({0, trace_modules::kNetAccessPort.number});
        Dispatch(c.bytes);
        EXPECT_EQ(1, trace.Count(c.trace)) << c.name;
        EXPECT_EQ(before, States()) << c.name;
        EXPECT_STREQ("", Port(0)->GetLine(0)->GetCalledNumber()) << c.name;
    }
}

// Code 34 is a B-channel's status and code 64 a CAS status, with the status at byte 16. Statuses 0
// and 2 take the line out of service, and 1 and 3 make it idle, but a connected line stays
// connected. CAS status 9 changes nothing. The line next to it must stay idle in every row.
TEST_F(DriverEventsTest, ChannelStatusEventsMoveOnlyTheirLine) {
    struct Case {
        const char* name;
        std::uint8_t code;
        std::uint8_t status;
        std::int32_t before;
        std::int32_t after;
    };
    const Case cases[] = {
        {"B-channel out of service", 34, 0, st::kIdle, st::kNotReady},
        {"B-channel in service", 34, 3, st::kNotReady, st::kIdle},
        {"B-channel in service on a call", 34, 3, st::kConnected, st::kConnected},
        {"B-channel restarting", 34, 1, st::kNotReady, st::kIdle},
        {"CAS maintenance", 64, 2, st::kIdle, st::kNotReady},
        {"CAS in service", 64, 3, st::kNotReady, st::kIdle},
        {"CAS unknown status", 64, 9, st::kIdle, st::kIdle},
    };
    CNetPHTline* line = Port(1)->GetLine(15);  // bchan 17
    CNetPHTline* other = Port(1)->GetLine(14);
    for (const Case& c : cases) {
        // Each row forces its own starting state, so the rows do not depend on each other's order.
        line->SetState(c.before);
        const auto event = Event(1, c.code, 17, {{16, c.status}});
        Dispatch(event);
        EXPECT_EQ(c.after, line->GetLineState()) << c.name;
        EXPECT_EQ(st::kIdle, other->GetLineState()) << c.name;
    }
}

// The call events of a line: the state the line takes, whether it is active, the board's call
// reference it keeps, and the trace of what was done.
TEST_F(DriverEventsTest, CallEventsMoveTheirLine) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t before;
        std::int32_t after;
        bool active;
        std::int32_t callRef;
        const char* trace;
    };
    const Case cases[] = {
        {"progress of a placed call", Event(0, 2, 1, {{4, 7}}), st::kSeizePending, st::kOutRinging, true, 7, nullptr},
        {"alerting of a placed call", Event(0, 3, 1, {{4, 7}}), st::kSeizePending, st::kOutRinging, true, 7, nullptr},
        {"set-up acknowledged", Event(0, 10, 1), st::kSeizePending, st::kConnected, true, 3, nullptr},
        {"call proceeding", Event(0, 58, 1), st::kSeizePending, st::kProceeding, false, 3, nullptr},
        {"clear request", Event(0, 6, 1, {{18, 16}}), st::kConnected, st::kIdle, false, -1,
         "L3L4mClearRequest:cause=16:"},
        {"call in on a line in use", Event(0, 1, 1, {{20, 1}, {26, '1'}, {52, 1}, {56, '2'}}), st::kConnected,
         st::kConnected, false, 3, "probably dial glare. Returning Busy."},
        {"board error on a line in use", Event(0, 32, 1), st::kConnected, st::kDisconnecting, false, 3,
         "Attempting Glare recovery :[brd=0,port=0,bChan=1]"},
        {"information", Event(0, 11, 1), st::kConnected, st::kConnected, false, 3, "L3L4mINFO"},
        {"connect on a missing line", Event(0, 4, 32), st::kSeizePending, st::kSeizePending, false, 3,
         "L3L4mCONNECT: Bad Line found."},
    };
    CNetPHTline* line = Port(0)->GetLine(0);
    for (const Case& c : cases) {
        testing_support::TraceCapture trace({0, trace_modules::kNetAccessPort.number});
        line->SetState(c.before);
        line->SetActive(false);
        // The line is reset before each row: not active, with call reference 3 and the row's
        // state. What differs afterwards is what the event changed.
        line->SetCallRef(3);
        Dispatch(c.bytes);
        EXPECT_EQ(c.after, line->GetLineState()) << c.name;
        EXPECT_EQ(c.active, line->IsActive()) << c.name;
        EXPECT_EQ(c.callRef, line->GetCallRef()) << c.name;
        // Only the rows that name a trace check it.
        if (c.trace != nullptr) {
            EXPECT_EQ(1, trace.Count(c.trace)) << c.name;
        }
    }
}

// Code 5 is a disconnect with its cause at byte 18. A placed call cleared with cause 17 or 2
// becomes kFarEndBusy when "LocalBusy" is 1, and stays kOutRinging when it is 0. An incoming call
// becomes kDisconnecting whatever the cause. The line keeps the last cause in every row, even on
// an idle line.
TEST_F(DriverEventsTest, DisconnectCausesByWhoPlacedTheCall) {
    struct Case {
        const char* name;
        bool incoming;
        std::int32_t before;
        std::uint8_t cause;
        bool localBusy;
        std::int32_t after;
    };
    const Case cases[] = {
        {"incoming, normal clearing", true, st::kConnected, 16, true, st::kDisconnecting},
        {"placed, normal clearing", false, st::kConnected, 16, true, st::kDisconnecting},
        {"placed, user busy", false, st::kConnected, 17, true, st::kFarEndBusy},
        {"placed, no route", false, st::kConnected, 2, true, st::kFarEndBusy},
        {"incoming, user busy", true, st::kConnected, 17, true, st::kDisconnecting},
        // With "LocalBusy" 0 the hub leaves the far end's busy to the caller: the line rings out.
        {"placed, user busy, no local busy", false, st::kConnected, 17, false, st::kOutRinging},
        // An idle line refuses the disconnect; the cause is kept all the same.
        {"incoming, on an idle line", true, st::kIdle, 16, true, st::kIdle},
    };
    CNetPHTline* line = Port(0)->GetLine(0);
    for (const Case& c : cases) {
        // The flag follows the registry whenever the hub's settings are read, as at start-up.
        SetRegNumber(kHubSettingsKey, "LocalBusy", c.localBusy ? 1 : 0);
        const CNetRegCommon settings;
        // The call is made on an idle line and only then forced to the row's state, so whether the
        // line counts as incoming comes from the real call path.
        line->SetState(st::kIdle);
        if (c.incoming)
            line->SetIncomingCall(5, "1", "2");
        else
            ASSERT_EQ(0, line->call("2", "1"));
        line->SetState(c.before);
        const auto event = Event(0, 5, 1, {{18, c.cause}});
        Dispatch(event);
        EXPECT_EQ(c.after, line->GetLineState()) << c.name;
        EXPECT_EQ(c.cause, line->GetLastCause()) << c.name;
    }
}

// "SendISDNRestart" set: a D-channel that comes up again restarts every B-channel of its port (the
// port's driver is stopped here, so the restart shows as its trace line).
TEST_F(DriverEventsTest, AnEstablishedDChannelSendsRestartOnlyWhenTheSettingAsks) {
    const auto down = Event(0, 33, 0, {{16, 0}});
    const auto up = Event(0, 33, 0, {{16, 2}});
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        SetRegNumber(kHubSettingsKey, "SendISDNRestart", restart ? 1 : 0);
        const CNetRegCommon settings;
        testing_support::TraceCapture trace({0, trace_modules::kNetAccessPort.number});
        Dispatch(down);
        EXPECT_EQ(st::kNotReady, Port(0)->GetLine(0)->GetLineState());
        Dispatch(up);
        EXPECT_EQ(st::kIdle, Port(0)->GetLine(0)->GetLineState());
        EXPECT_EQ(restart ? 1 : 0, trace.Count("Sending L4L3mRESTART: [brd=0,port=0]"));
    }
}

}  // namespace
