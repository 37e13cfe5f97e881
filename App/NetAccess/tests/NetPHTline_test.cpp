// The ISDN and PHT line operations: each operation in each state that matters
// (result, command to the board, new state, events), digit collection, and
// the dial and seize time-outs on an injected clock.
#include "NetAccess/NetPHTline.h"

#include "NetAccess/CallsEnabled.h"
#include "NetAccess/tests/LineTestSupport.h"
#include "RegistryAccess/NetRegCommon.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/boards/SimNetwork.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

namespace {

using netaccess_test::EventRecorder;
using netaccess_test::TestPort;
namespace st = net_line_state;

// One event as a short text: "s3>9" for a state change, "B+" / "B-" for the B-channel.
std::string Describe(const NetLineEvent& event) {
    if (event.kind == kLineEventBAvailable)
        return "B+";
    if (event.kind == kLineEventBUnavailable)
        return "B-";
    return "s" + std::to_string(event.previousState) + ">" + std::to_string(event.newState);
}

class PHTLineTest : public ::testing::Test {
protected:
    // Each test gets one simulated board, calls enabled, and a PHT line on port 1 with index 4,
    // the L4 reference that the reject command carries.
    void SetUp() override {
        platform::SimNetworkConfig config;
        config.boards = {platform::SimBoardConfig{}};
        ASSERT_TRUE(platform::SimNetwork::Instance().Configure(config));
        // With this false, call and prepare return 2 and send nothing, as
        // OutgoingOperationsWaitForCallsEnabled checks.
        g_bCallsEnabled = true;
        m_port = std::make_unique<TestPort>(1);
        m_line = std::make_unique<CNetPHTline>(m_port.get(), 5, 4);
        m_line->SetUp(7);
    }
    void TearDown() override {
        // The line was built with a raw pointer to the port, so it is destroyed first.
        m_line.reset();
        m_port.reset();
        g_bCallsEnabled = false;
    }

    // Puts the line into a state and forgets what that reported and sent.
    void Enter(std::int32_t state) {
        m_line->SetState(state);
        m_events.Take();
        // This marks how many commands board 0 already holds, so that the next Sent returns only
        // commands the operation under test produced.
        m_sent = platform::SimNetwork::Instance().Commands(0).size();
    }
    std::vector<platform::SimMessage> Sent() {
        const auto all = platform::SimNetwork::Instance().Commands(0);
        // The recent commands are the tail after the marker. The marker then moves to the end, so
        // two calls never return the same command twice.
        std::vector<platform::SimMessage> recent(all.begin() + static_cast<std::ptrdiff_t>(m_sent), all.end());
        m_sent = all.size();
        return recent;
    }
    std::vector<std::string> Events() {
        std::vector<std::string> texts;
        for (const NetLineEvent& event : m_events.Take()) {
            // Every event must come from the fixture's own line, not from another registered line.
            EXPECT_EQ(m_line.get(), event.line);
            texts.push_back(Describe(event));
        }
        return texts;
    }
    testing_support::TempRoot m_root;
    EventRecorder m_events;
    std::unique_ptr<TestPort> m_port;
    std::unique_ptr<CNetPHTline> m_line;
    std::size_t m_sent = 0;
};

TEST_F(PHTLineTest, OperationsByState) {
    struct Case {
        const char* name;
        std::int32_t state;
        std::function<std::int32_t(CNetPHTline&)> operation;
        std::int32_t result;
        int command;  // the code sent, -1 for none
        std::int32_t newState;
        std::vector<std::string> events;
    };
    // These numbers are too long for call, which refuses them with result 1 and leaves the line
    // idle.
    const std::string longNumber(31, '5');
    const std::string longCalling(27, '7');
    const std::vector<Case> cases = {
        {"answer a ringing line",
         st::kInRinging,
         [](CNetPHTline& l) { return l.accept(1); },
         0,
         0x84,
         st::kConnected,
         {"B+", "s4>6"}},
        {"answer a connected line",
         st::kConnected,
         [](CNetPHTline& l) { return l.accept(1); },
         2,
         -1,
         st::kConnected,
         {}},
        {"reject busy", st::kConnected, [](CNetPHTline& l) { return l.accept(0); }, 0, 0x85, st::kConnected, {}},
        {"alert", st::kInRinging, [](CNetPHTline& l) { return l.accept(2); }, 0, 0x83, st::kInRinging, {}},
        {"hang up an idle line", st::kIdle, [](CNetPHTline& l) { return l.disconnect(); }, 2, -1, st::kIdle, {}},
        {"hang up a not-ready line",
         st::kNotReady,
         [](CNetPHTline& l) { return l.disconnect(); },
         2,
         -1,
         st::kNotReady,
         {}},
        {"hang up a call",
         st::kConnected,
         [](CNetPHTline& l) { return l.disconnect(); },
         0,
         0x85,
         st::kDisconnecting,
         {"s6>7"}},
        {"hang up a seized line",
         st::kSeized,
         [](CNetPHTline& l) { return l.disconnect(); },
         0,
         -1,
         st::kIdle,
         {"s9>3"}},
        {"suspend a call",
         st::kConnected,
         [](CNetPHTline& l) { return l.suspend(); },
         0,
         -1,
         st::kSuspending,
         {"s6>12"}},
        {"suspend an idle line", st::kIdle, [](CNetPHTline& l) { return l.suspend(); }, 2, -1, st::kIdle, {}},
        {"prepare an idle line", st::kIdle, [](CNetPHTline& l) { return l.prepare(""); }, 0, -1, st::kIdle, {}},
        {"prepare a busy line",
         st::kConnected,
         [](CNetPHTline& l) { return l.prepare(""); },
         2,
         -1,
         st::kConnected,
         {}},
        {"place a call",
         st::kIdle,
         [](CNetPHTline& l) { return l.call("55", "no ANI"); },
         0,
         0x81,
         st::kSeizePending,
         {"s3>8"}},
        {"place a call without number",
         st::kIdle,
         [](CNetPHTline& l) { return l.call("", "1"); },
         1,
         -1,
         st::kIdle,
         {}},
        {"place a call to 31 digits",
         st::kIdle,
         [&](CNetPHTline& l) { return l.call(longNumber.c_str(), "1"); },
         1,
         -1,
         st::kIdle,
         {}},
        {"place a call from 27 digits",
         st::kIdle,
         [&](CNetPHTline& l) { return l.call("55", longCalling.c_str()); },
         1,
         -1,
         st::kIdle,
         {}},
        {"seize an idle line",
         st::kIdle,
         [](CNetPHTline& l) { return l.seize("5551234"); },
         0,
         -1,
         st::kSeized,
         {"s3>9", "B+"}},
        {"seize a seized line", st::kSeized, [](CNetPHTline& l) { return l.seize(nullptr); }, 0, -1, st::kSeized, {}},
        {"seize a connected line",
         st::kConnected,
         [](CNetPHTline& l) { return l.seize(nullptr); },
         2,
         -1,
         st::kConnected,
         {}},
        {"dial on an idle line", st::kIdle, [](CNetPHTline& l) { return l.dial('5'); }, 2, -1, st::kIdle, {}},
        {"busy-out", st::kIdle, [](CNetPHTline& l) { return l.busyout(1); }, 0, -1, st::kIdle, {}},
    };
    for (const Case& c : cases) {
        // Passing through kNotReady first ensures that each case really changes state into
        // c.state. Setting the state the line is already in reports nothing (see the far-end-busy
        // test), so without this step a case could start without the entry actions of its state.
        Enter(st::kNotReady);
        Enter(c.state);
        EXPECT_EQ(c.result, c.operation(*m_line)) << c.name;
        const auto sent = Sent();
        if (c.command < 0) {
            EXPECT_TRUE(sent.empty()) << c.name;
        } else {
            ASSERT_EQ(1u, sent.size()) << c.name;
            // Byte 1 of a board command is its code, for example 0x84 for answering a ringing line
            // or 0x85 for rejecting or hanging up.
            EXPECT_EQ(c.command, sent[0][1]) << c.name;
        }
        EXPECT_EQ(c.newState, m_line->GetLineState()) << c.name;
        EXPECT_EQ(c.events, Events()) << c.name;
    }
}

TEST_F(PHTLineTest, CommandsCarryTheLinesReferences) {
    Enter(st::kIdle);
    m_line->SetIncomingCall(0x321, "5551234", "201");
    m_line->SetState(st::kInRinging);
    Sent();
    EXPECT_EQ(0, m_line->accept(0));
    const auto reject = Sent();
    ASSERT_EQ(1u, reject.size());
    EXPECT_EQ(4, reject[0][2]);  // L4 reference: the line's index
    // The call reference 0x321 from SetIncomingCall is carried low byte first: 0x21 in byte 4 and
    // 0x03 in byte 5.
    EXPECT_EQ(0x21, reject[0][4]);
    EXPECT_EQ(0x03, reject[0][5]);
    // Byte 10 holds the cause sent with the reject, and the line also keeps it as its last cause.
    EXPECT_EQ(17, reject[0][10]);
    EXPECT_EQ(17, m_line->GetLastCause());
    EXPECT_STREQ("5551234", m_line->GetCallingNumber());
    EXPECT_STREQ("201", m_line->GetCalledNumber());
    EXPECT_TRUE(m_line->IsIncoming());
}

// Neither refused operation sends a command or leaves idle. Both return 2, the same result as an
// operation the current state does not allow.
TEST_F(PHTLineTest, OutgoingOperationsWaitForCallsEnabled) {
    Enter(st::kIdle);
    g_bCallsEnabled = false;
    EXPECT_EQ(2, m_line->call("55", "1"));
    EXPECT_EQ(2, m_line->prepare(""));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(st::kIdle, m_line->GetLineState());
}

// The circuit type decides whether the called number goes into the request. Its length in byte 52
// is 2 for circuit type 0 and 0 for circuit type 2, and both requests still use code 0x81 and move
// the line to kSeizePending.
TEST_F(PHTLineTest, ARobbedBitOrUnknownCircuitPlacesTheRightRequest) {
    struct Case {
        std::uint32_t circuit;
        std::uint8_t calledLength;  // byte 52 of the request
    };
    for (const Case& c : {Case{0, 2}, Case{2, 0}}) {
        m_port->SetCircuitType(c.circuit);
        Enter(st::kNotReady);
        Enter(st::kIdle);
        EXPECT_EQ(0, m_line->call("55", "1"));
        const auto sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(0x81, sent[0][1]);
        EXPECT_EQ(5, sent[0][12]);
        EXPECT_EQ(c.calledLength, sent[0][52]) << c.circuit;
        EXPECT_EQ(st::kSeizePending, m_line->GetLineState());
    }
}

TEST_F(PHTLineTest, FarEndBusyAnnouncesEveryTimeAndACallOnce) {
    Enter(st::kIdle);
    m_line->SetState(st::kOutRinging);
    m_line->SetState(st::kConnected);
    m_line->SetState(st::kFarEndBusy);
    m_line->SetState(st::kOutRinging);
    m_line->SetState(st::kFarEndBusy);
    // "B+" comes before every entry into kFarEndBusy (11>14 and 6>14), but before kOutRinging only
    // on the first entry from idle (3>11) and not on the return 14>11.
    EXPECT_EQ((std::vector<std::string>{"B+", "s3>11", "s11>6", "B+", "s6>14", "s14>11", "B+", "s11>14"}), Events());
    // Setting the current state again reports nothing, and neither does kUnknown.
    m_line->SetState(st::kFarEndBusy);
    m_line->SetState(st::kUnknown);
    EXPECT_TRUE(Events().empty());
}

// Waits for the time-out service to have run everything due before now:
// a sentinel armed now runs after them.
class Sentinel : public CLineTimerClient {
public:
    // The flag is set under the mutex, so Wait's predicate cannot miss the notification.
    void OnLineTimer(std::uint64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ran = true;
        m_changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // This gives up after 10 seconds and returns false, so a time-out service that never runs
        // fails the ASSERT in Advance instead of hanging the test.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ran; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ran = false;
};

class PHTLineTimeTest : public PHTLineTest {
protected:
    // Moves the clock and waits until every time-out due by then has run.
    void Advance(std::uint32_t milliseconds) {
        Sentinel sentinel;
        // The sentinel is armed before the clock moves, so it falls due at exactly the new time,
        // together with any line time-outs due then.
        m_port->Timers().Arm(milliseconds, &sentinel);
        m_clock.Advance(milliseconds);
        ASSERT_TRUE(sentinel.Wait());
    }
    void Dial(const std::string& digits, std::int32_t expected = 0) {
        for (const char digit : digits)
            EXPECT_EQ(expected, m_line->dial(digit)) << digit;
    }

    platform::FakeClock m_clock;
    // The fake clock is installed while the fixture is constructed, and the base SetUp runs after
    // that, so the line and its time-outs always use m_clock. This member is destroyed before
    // m_clock.
    platform::ScopedClock m_scoped{m_clock};
};

TEST_F(PHTLineTimeTest, HashPlacesTheCollectedDigits) {
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    EXPECT_EQ((std::vector<std::string>{"s3>9", "B+"}), Events());
    Dial("55#");
    EXPECT_EQ((std::vector<std::string>{"B-", "s9>8"}), Events());
    const auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // Byte 52 is the called-number length: the two collected digits "55", with the first of them
    // in byte 56.
    EXPECT_EQ(2, sent[0][52]);
    EXPECT_EQ('5', sent[0][56]);
    // Byte 20 is the calling-number length. With no ANI given on seize, "no ANI" (6 characters) is
    // sent, starting at byte 26.
    EXPECT_EQ(6, sent[0][20]);
    EXPECT_EQ('n', sent[0][26]);  // "no ANI"
    EXPECT_EQ(st::kSeizePending, m_line->GetLineState());
    // The dial time-out was cancelled by '#': it never acts.
    Advance(60000);
    EXPECT_TRUE(Sent().empty());
    // Placing the call left no time-out pending, neither the dial nor the seize one.
    EXPECT_EQ(0u, m_port->Timers().GetPendingCount());
}

TEST_F(PHTLineTimeTest, DigitsPastTheBufferAreIgnoredButHashStillPlacesTheCall) {
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize("5551234"));
    // After the first digit the line reports an expected length of 11.
    EXPECT_EQ(11, (Dial("1"), m_line->GetExpectedLength()));
    Dial(std::string(23, '2'));
    EXPECT_EQ(24, m_line->GetTotalDigits());
    Dial("3");  // the 25th digit: ignored, the dial time-out re-armed
    EXPECT_EQ(24, m_line->GetTotalDigits());
    // Exactly one time-out is pending, so re-arming the dial time-out replaced it rather than
    // adding a second.
    EXPECT_EQ(1u, m_port->Timers().GetPendingCount());
    Dial("#");
    const auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // All 24 buffered digits are sent: '1' at byte 56 and the last '2' at byte 56 + 23 = 79.
    EXPECT_EQ(24, sent[0][52]);
    EXPECT_EQ('1', sent[0][56]);
    EXPECT_EQ('2', sent[0][79]);
}

TEST_F(PHTLineTimeTest, StarEndsTheNumberAndHashFirstPlacesNothing) {
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    // A '#' with no digits collected returns 1, sends nothing and keeps the line seized.
    Dial("#", 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(st::kSeized, m_line->GetLineState());

    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    Dial("12*34#");
    const auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // A length of 2 shows that only "12" was placed, since '*' ended the number. "34#" added no
    // second command.
    EXPECT_EQ(2, sent[0][52]);
}

TEST_F(PHTLineTimeTest, TheDialTimeOutPlacesTheDigitsSoFar) {
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    Dial("42");
    // With the default of 5 seconds nothing is sent at 4999 ms, and the call with "42" is placed
    // at exactly 5000 ms.
    Advance(4999);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    const auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(2, sent[0][52]);
    EXPECT_EQ('4', sent[0][56]);
    EXPECT_EQ(st::kSeizePending, m_line->GetLineState());
}

TEST_F(PHTLineTimeTest, ADialTimeOutThatCannotPlaceTheCallFreesTheLine) {
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    Dial("42");
    g_bCallsEnabled = false;
    // When the time-out fires with calls disabled, no request is sent and the line goes back to
    // idle instead of staying seized.
    Advance(5000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(st::kIdle, m_line->GetLineState());
}

TEST_F(PHTLineTimeTest, TheSeizeTimeOutFreesALineWithoutDigits) {
    struct Case {
        const char* name;
        bool stored;  // "TimeOutOnSeized" stored as 0, else missing
        std::uint32_t seconds;
    };
    for (const Case& c : {Case{"missing setting: the hub default", false, 10}, Case{"stored 0", true, 15}}) {
        // The missing case runs first. A stored value stays in place for the rest of the loop, so
        // reversing the order would break the missing case.
        if (c.stored)
            testing_support::SetRegNumber(kHubSettingsKey, "TimeOutOnSeized", 0);
        Enter(st::kNotReady);
        Enter(st::kIdle);
        ASSERT_EQ(0, m_line->seize(nullptr));
        Events();
        const NodeAddress source = m_line->GetNodeAddress();
        EXPECT_TRUE(source.Matches(HostId(0), 254, 2)) << c.name;
        // For example 9999 ms for the 10 s default: the line must still be seized one millisecond
        // before the time-out.
        Advance(c.seconds * 1000 - 1);
        EXPECT_EQ(st::kSeized, m_line->GetLineState()) << c.name;
        Advance(1);
        EXPECT_EQ(st::kIdle, m_line->GetLineState()) << c.name;
        EXPECT_EQ((std::vector<std::string>{"s9>3"}), Events()) << c.name;
        EXPECT_TRUE(Sent().empty()) << c.name;
    }
}

TEST_F(PHTLineTimeTest, AStoredZeroDialTimeOutIsFiveSeconds) {
    testing_support::SetRegNumber(kHubSettingsKey, "TimeOutDialOut", 0);
    Enter(st::kIdle);
    ASSERT_EQ(0, m_line->seize(nullptr));
    Dial("7");
    // The stored 0 is read back as 0 by readTimeOutOnDial, and the line still places the call
    // after 5000 ms.
    Advance(5000);
    EXPECT_EQ(1u, Sent().size());
}

TEST_F(PHTLineTimeTest, FarEndBusyGivesTheBusyToneAndOtherStatesTheOwnAddress) {
    Enter(st::kFarEndBusy);
    // While far-end-busy the line gives this source address, while seized the test before expects
    // (0, 254, 2), and while connected it gives none.
    EXPECT_TRUE(m_line->GetNodeAddress().Matches(HostId(0), 254, 3));
    Enter(st::kConnected);
    EXPECT_FALSE(m_line->GetNodeAddress().IsSet());
    EXPECT_EQ(0u, m_port->Timers().GetPendingCount());
}

}  // namespace
