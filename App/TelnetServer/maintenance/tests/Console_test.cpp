// The maintenance console over TCP: log in and drive the simulated boards'
// lines, read the far end's view of each call, print the board dumps, serve
// two callers at once while a third is turned away, and keep serving when a
// caller stops reading; addresses that hold the places before log-in neither
// keep others out nor fill the log.
#include "TelnetServer/maintenance/MaintenanceConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetAccess/NetCardMgr.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "RegistryAccess/TelnetSettings.h"
#include "TelnetServer/maintenance/TTNetClient.h"
#include "TelnetServer/maintenance/TTNetServer.h"
#include "TelnetServer/maintenance/tests/MaintenanceTestSupport.h"
#include "TelnetServer/tests/ConsoleClient.h"
#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "platform/LoginThrottle.h"
#include "testing/ConnectFlood.h"
#include "testing/LogFlood.h"
#include "testing/LogInsUnderAttack.h"
#include "testing/PlaceHolders.h"
#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"
#include "testing/TraceCapture.h"
#include "testing/WatchedClock.h"

namespace {

using namespace maintenance_test;
using netaccess_test::WaitUntil;
using testing_support::PlaceHolders;
using testing_support::TraceCapture;
using platform::SimCallState;
using platform::SimNetwork;
namespace st = net_line_state;

constexpr uint32_t kLoopback = 0x7F000001;
// What a caller that the console refuses reads before it is closed (two places).
constexpr const char* kFull = "Connection limit reached! (max=2)\n\r";
constexpr const char* kAddressFull = "Connection limit per address reached! (max=1)\n\r";

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { SeedLogin(); }
    void TearDown() override { StopMaintenanceConsole(); }

    void StartConsole(const SMaintenanceTimings& timings = {}) {
        ASSERT_TRUE(StartMaintenanceConsoleOn(kLoopback, 0, timings));
        ASSERT_NE(0, MaintenanceConsolePort());
    }
    std::unique_ptr<ConsoleClient> Connect(int receiveBuffer = 0, uint32_t from = ConsoleClient::kLoopback) {
        return std::make_unique<ConsoleClient>(MaintenanceConsolePort(), from, receiveBuffer);
    }
    static void LogIn(ConsoleClient& client) {
        ASSERT_TRUE(client.IsConnected());
        ASSERT_TRUE(client.WaitFor("Orvik Tovra Phone System.\n\r"));
        ASSERT_TRUE(client.WaitFor("login:"));
        ASSERT_TRUE(client.Send(std::string(kLogin) + "\r\n"));
        ASSERT_TRUE(client.WaitFor("password:"));
        ASSERT_TRUE(client.Send(std::string(kPassword) + "\r\n"));
        ASSERT_TRUE(client.WaitFor(" Welcome to Tovra \n\r"));
        ASSERT_TRUE(client.WaitFor(">>"));
        (void)client.Take();
    }
    // Runs a command and waits for the text in its answer.
    static void Expect(ConsoleClient& client, const std::string& command, const std::string& text) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.Send(command + "\r\n"));
        EXPECT_TRUE(client.WaitFor(text)) << client.Received();
        ASSERT_TRUE(client.WaitFor(">>"));
        (void)client.Take();
    }

    testing_support::TempRoot m_root;
};

class ConsoleBoardTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        netaccess_test::ConfigureBoards(
            {platform::SimBoardConfig{platform::SimBoardType::kT1, 2, platform::SimCircuit::kPri, "rev7"}});
        netaccess_test::SeedBoard(0, 1, 1);
        netaccess_test::WriteImage(m_root.Path());
        CNetCardMgr::Instance().Start();
        for (std::int32_t slot = 0; slot < 2; ++slot)
            ASSERT_TRUE(WaitUntil([&] { return Port(slot)->GetLine(22)->GetLineState() == st::kIdle; }));
        StartConsole();
    }
    void TearDown() override {
        ConsoleTest::TearDown();
        CNetCardMgr::DeleteInstance();
    }
    static CNetIsdnCard* Port(std::int32_t slot) { return CNetCardMgr::Instance().GetBoard(0)->GetPort(slot); }
    // The one line a console bound, with its port and B-channel.
    static CNetPHTline* BoundLine(std::uint32_t* port) {
        for (std::int32_t slot = 0; slot < 2; ++slot) {
            for (std::int32_t i = 0; i < Port(slot)->GetLineCount(); ++i) {
                if (Port(slot)->GetLine(i)->IsBound()) {
                    *port = static_cast<std::uint32_t>(slot);
                    return Port(slot)->GetLine(i);
                }
            }
        }
        return nullptr;
    }
    static bool FarEndIs(std::uint32_t port, std::uint32_t bchan, SimCallState state) {
        return WaitUntil([&] { return SimNetwork::Instance().Channel(0, port, bchan).state == state; });
    }
    static bool LineIs(const CNetLine* line, std::int32_t state) {
        return WaitUntil([&] { return line->GetLineState() == state; });
    }
};

TEST_F(ConsoleBoardTest, LinesAreWalkedCalledAnsweredAndClearedFromTheConsole) {
    auto client = Connect();
    LogIn(*client);
    Expect(*client, "board", "  0     T1    3    rev7\n\r #  Link  Chan\n\r   ====  ====\n\r 0  1     23 \n\r");
    Expect(*client, "t", "== Total Lines Registered = 46\n\r== Total Lines sharedavail = 46\n\r");
    Expect(*client, "allstat", "line 45 :       idle =|= \n\r\n\r");

    Expect(*client, "l", " Found a Free Line.\n\rStatus = idle\n\rIsBound = 1\n\r");
    std::uint32_t port = 0;
    CNetPHTline* line = BoundLine(&port);
    ASSERT_NE(nullptr, line);
    const std::uint32_t bchan = line->GetBchan();

    // An outgoing call that the far end answers, then cleared by the console.
    Expect(*client, "c 555 1234,9", "Calling the Number = 5551234");
    ASSERT_TRUE(FarEndIs(port, bchan, SimCallState::kOutProceeding));
    EXPECT_EQ("5551234", SimNetwork::Instance().Channel(0, port, bchan).called);
    EXPECT_EQ(CTTNetCmds::kCallingNumber, SimNetwork::Instance().Channel(0, port, bchan).calling);
    std::uint32_t answered = bchan;
    std::string error;
    ASSERT_TRUE(SimNetwork::Instance().Answer(0, port, &answered, &error)) << error;
    ASSERT_TRUE(LineIs(line, st::kConnected));
    Expect(*client, "state", " Status = connected\n\r");
    Expect(*client, "i", " callednum     = 5551234 \n\r");
    Expect(*client, "disc", " Make the line Disconnect\n\r");
    ASSERT_TRUE(LineIs(line, st::kIdle));
    EXPECT_TRUE(FarEndIs(port, bchan, SimCallState::kIdle));

    // A call from the far end, found ringing, accepted and cleared.
    std::uint32_t ringing = 3;
    ASSERT_TRUE(SimNetwork::Instance().Ring(0, 0, &ringing, "201", "5557777", false, &error)) << error;
    ASSERT_TRUE(LineIs(Port(0)->GetLine(2), st::kInRinging));
    Expect(*client, "r", "Found a Ringing Line \n\n");
    Expect(*client, "accept", "\n Accept Ringinhg Line\n\n\r Status = connected\n\r");
    ASSERT_TRUE(FarEndIs(0, 3, SimCallState::kInConnected));
    Expect(*client, "disc", " Status = ");
    ASSERT_TRUE(FarEndIs(0, 3, SimCallState::kIdle));

    // Seize and dial on the current line.
    Expect(*client, "s", "Seize returned = 0 \n Status = seized \n\r");
    Expect(*client, "dial", "Dial a Seized Number  0Dialed ok \n\r");
}

TEST_F(ConsoleBoardTest, TheBoardDumpsPrintToTheSessionThatAsked) {
    auto client = Connect();
    LogIn(*client);
    // The dumps arrive on the ports' threads, before or after the prompt.
    ASSERT_TRUE(client->Send("hardware\r\n"));
    EXPECT_TRUE(client->WaitFor(":Request Hardware Status\n\r"));
    EXPECT_TRUE(client->WaitFor("== Board 0  Port 0:    \n\r== Line length:\tPRIlen133ft\n\r"));
    EXPECT_TRUE(client->WaitFor("== Line_code:\tPRIcodHDB3 or PRIcodB8ZS\n\r"));
    (void)client->Take();
    ASSERT_TRUE(client->Send("abcddata\r\n"));
    EXPECT_TRUE(client->WaitFor(":Request Abcd Signaling bits\n\r"));
    EXPECT_TRUE(client->WaitFor("== ABCD Dignaling Data. board=0, Port=0\n\r"));
    EXPECT_TRUE(client->WaitFor("== ABCD Dignaling Data. board=0, port=1\n\r"));
    (void)client->Take();
    // The D-channel status is asked of both ports; their answers show in the
    // trace of a session that traces.
    Expect(*client, "trace 1", "Trace Level Set to 1\n\r");
    auto statusRequests = [] {
        const auto commands = SimNetwork::Instance().Commands(0);
        return std::count_if(commands.begin(), commands.end(),
                             [](const platform::SimMessage& c) { return c[1] == 0xA5; });
    };
    const auto before = statusRequests();
    ASSERT_TRUE(client->Send("dchanstat\r\n"));
    EXPECT_TRUE(client->WaitFor(":Restarting the D-channel\n\r"));
    EXPECT_TRUE(WaitUntil([&] { return statusRequests() == before + 2; }));
    EXPECT_TRUE(client->WaitFor("[brd 0,port 1] rcv L3L4mD_CHANNEL_STATUS msg.\n\r")) << client->Received();
}

TEST_F(ConsoleTest, TwoCallersAreServedAndAThirdIsTurnedAway) {
    StartConsole();
    auto first = Connect();
    auto second = Connect(0, ConsoleClient::kOtherLoopback);
    LogIn(*first);
    LogIn(*second);
    auto third = Connect();
    EXPECT_TRUE(third->WaitForClose());
    EXPECT_EQ(third->Received(), kFull);
    Expect(*first, "trace 2", "Trace Level Set to 2\n\r");
    Expect(*second, "t", "== Total Lines Registered = 0\n\r");

    // A caller that leaves frees its place, and its session serves the next.
    first.reset();
    ASSERT_TRUE(WaitUntil([] { return MaintenanceServer()->CountConnections() == 1; }));
    auto fourth = Connect();
    LogIn(*fourth);
    // The new connection starts with trace off.
    Expect(*fourth, "trace ?", "== Current Trace Level = 0 \n\r");
}

TEST_F(ConsoleTest, ACallerWhoStopsReadingHoldsNeitherTheOtherNorTheDispatcher) {
    SMaintenanceTimings timings;
    timings.writeTimeoutMs = 60000;  // the silent caller stays connected throughout
    StartConsole(timings);
    auto silent = Connect(4096);
    auto reader = Connect(0, ConsoleClient::kOtherLoopback);
    LogIn(*silent);
    LogIn(*reader);
    Expect(*silent, "trace 1", "Trace Level Set to 1\n\r");
    Expect(*reader, "trace 1", "Trace Level Set to 1\n\r");

    // Trace text until the silent caller's session has to drop some.
    const std::string text(200, 'x');
    CTelnetServer* server = MaintenanceServer();
    ASSERT_NE(nullptr, server);
    auto dropped = [server] { return server->GetClient(0)->DroppedTexts() + server->GetClient(1)->DroppedTexts(); };
    for (int i = 0; i < 400000 && dropped() == 0; ++i) {
        MaintenanceSendText(text.data(), text.size());
        if (i % 1000 == 0)
            (void)reader->WaitFor("never", std::chrono::milliseconds(1));
    }
    EXPECT_LT(0u, dropped());

    // Text sent now still reaches the reader, and its commands are answered.
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        MaintenanceSendText("MARK\n\r", 6);
        seen = reader->WaitFor("MARK", std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen);
    (void)reader->Take();
    Expect(*reader, "trace 0", "Trace Setting is OFF\n\r");
    Expect(*reader, "t", "== Total Lines Registered = 0\n\r");
}

TEST_F(ConsoleTest, ACallerWhoDoesNotLogInInTimeIsDisconnected) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    SMaintenanceTimings timings;
    timings.loginTimeoutMs = 1000;
    StartConsole(timings);
    auto client = Connect();
    ASSERT_TRUE(client->WaitFor("login:"));
    ASSERT_TRUE(client->Send(std::string(kLogin) + "\r\n"));
    ASSERT_TRUE(client->WaitFor("password:"));
    clock.Advance(1000);
    EXPECT_TRUE(client->WaitForClose());
    // The session threads read the clock: stop them before it goes.
    StopMaintenanceConsole();
}

TEST_F(ConsoleTest, AHubWithoutALoginTellsTheCallerAndCloses) {
    testing_support::SetRegText(kHubSettingsKey, "loginname", "");
    StartConsole();
    auto client = Connect();
    ASSERT_TRUE(client->IsConnected());
    EXPECT_TRUE(
        client->WaitFor("This console has no login: the hub settings \"loginname\" and \"password\" are "
                        "not set.\n\r"));
    EXPECT_TRUE(client->WaitForClose());
    // Nothing is asked after it.
    EXPECT_TRUE(client->Received().ends_with("not set.\n\r")) << client->Received();
}

TEST_F(ConsoleTest, OneAddressHoldsOneOfTheTwoPlacesUntilItLogsIn) {
    StartConsole();
    auto waiting = Connect();
    ASSERT_TRUE(waiting->WaitFor("login:"));
    // It waits aside while the first is given its turn, then is told its address holds its share.
    auto refused = Connect();
    EXPECT_TRUE(refused->WaitForClose(std::chrono::seconds(5)));
    EXPECT_EQ(refused->Received(), kAddressFull);
    LogIn(*waiting);
    auto next = Connect();
    LogIn(*next);
}

// The console as the trials of its honest users see it: a log-in is the name and password
// answered with the welcome, each line sent `typing` after the prompt for it; a caller told that
// the console is full tries again.
testing_support::SServiceUnderAttack UnderAttack(CTelnetServer& server, std::chrono::milliseconds typing = {}) {
    const uint16_t port = server.GetPort();
    auto logIn = [port, typing](uint32_t from, bool& refused) -> std::shared_ptr<void> {
        auto caller = std::make_unique<ConsoleClient>(port, from);
        if (!caller->WaitFor("login:", testing_support::kLogInBound)) {
            refused = caller->Received() == kFull || caller->Received() == kAddressFull;
            return nullptr;
        }
        auto typeLine = [&](const std::string& line) {
            std::this_thread::sleep_for(typing);
            return caller->Send(line + "\r\n");
        };
        const bool loggedIn = typeLine(kLogin) && caller->WaitFor("password:", testing_support::kLogInBound) &&
                              typeLine(kPassword) &&
                              caller->WaitFor(" Welcome to Tovra \n\r", testing_support::kLogInBound);
        return loggedIn ? std::shared_ptr<void>(std::move(caller)) : nullptr;
    };
    return {port, server.GetMaxClients(), logIn, [&server] { return server.CountConnections(); }, kFull};
}

TEST_F(ConsoleTest, ACallerLogsInWhileTwoAddressesHoldBothPlacesAndReopenFromFreshOnes) {
    StartConsole();
    for (const testing_support::SHeldFigures& figure :
         testing_support::LogInsWhileEveryPlaceIsHeld(UnderAttack(*MaintenanceServer()))) {
        RecordProperty("LogInsWith" + std::to_string(figure.addresses) + "Addresses", figure.loggedIn);
        RecordProperty("RefusalsWith" + std::to_string(figure.addresses) + "Addresses", figure.refusals);
        EXPECT_EQ(figure.loggedIn, testing_support::kTries) << figure.addresses << " holding addresses";
    }
}

// On the console's two places one address holds one before log-in: the second of the pair, told
// that the console is full while the first logs in, tries again. Each types its lines as a person
// does, alone and beside an attacker that holds both places.
TEST_F(ConsoleTest, TwoPeopleTypingBehindOneAddressGetInAloneAndWhileEveryPlaceIsHeld) {
    StartConsole();
    ASSERT_EQ(MaintenanceServer()->GetMaxClients(), 2u);
    testing_support::ExpectTwoPeopleTypingGetIn(
        [&] { return UnderAttack(*MaintenanceServer(), testing_support::kTypingPause); });
}

// 32 threads open silent connections from fresh addresses as fast as they can: the accepting thread
// takes each at once and waits for none, so a caller is let in (its prompt) or told which limit
// refused it, within the wait the rule gives it.
TEST_F(ConsoleTest, ACallerIsAnsweredWithinTwoSecondsBesideAFloodOfConnectionsFromFreshAddresses) {
    StartConsole();
    const uint16_t port = MaintenanceConsolePort();
    const testing_support::SFloodFigures figures = testing_support::HonestTriesBesideAConnectFlood(
        port, ConsoleClient::kOtherLoopback, [port](uint32_t from) {
            return testing_support::AwaitTextAnswer(port, from, "login:", {kFull, kAddressFull});
        });
    figures.Record();
    EXPECT_EQ(figures.missed, 0) << figures.letIn << " let in, " << figures.toldWhy << " told why, longest "
                                 << figures.longest.count() << " ms";
    EXPECT_TRUE(figures.MostReachedTheService()) << figures.heldBySystem << " held back by the system";
}

TEST_F(ConsoleTest, AnAddressRefusedOverAndOverWritesItsRefusalOnce) {
    StartConsole();
    COutsideInputLine::ForgetAllSources();
    TraceCapture trace(TraceCapture::AllModules{});
    // 1 place held, and 2 connections refused and reopened as fast as they close.
    EXPECT_TRUE(testing_support::FloodWithConnections(ConsoleClient::kOtherLoopback, MaintenanceConsolePort(), 3));
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CTelnetServer::HandOver: one address holds half of the places before log-in");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u);
}

TEST_F(ConsoleTest, AnAddressThatKeepsGivingWrongPasswordsIsAnsweredASecondLater) {
    testing_support::WatchedClock clock;
    platform::ScopedClock installed(clock);
    StartConsole();
    auto client = Connect();
    ASSERT_TRUE(client->WaitFor("login:"));
    auto givePassword = [&](const char* password) {
        ASSERT_TRUE(client->Send(std::string(kLogin) + "\r\n"));
        ASSERT_TRUE(client->WaitFor("password:"));
        (void)client->Take();
        ASSERT_TRUE(client->Send(std::string(password) + "\r\n"));
    };
    for (int i = 0; i <= platform::LoginThrottle::kRefusalsAllowed; ++i) {
        givePassword("wrong");
        ASSERT_TRUE(client->WaitFor("Incorrect Password. Try again\n\r")) << i;
    }
    givePassword(kPassword);
    ASSERT_TRUE(clock.AwaitWaiter()) << "the answer is held back on the clock";
    EXPECT_FALSE(client->WaitFor(" Welcome to Tovra \n\r", std::chrono::milliseconds(300)));
    clock.Advance(platform::LoginThrottle::kDelayMs);
    EXPECT_TRUE(client->WaitFor(" Welcome to Tovra \n\r"));
    // The session threads read the clock: stop them before it goes.
    StopMaintenanceConsole();
}

TEST_F(ConsoleTest, AHeldBackPasswordKeepsItsPlaceAndANewcomerIsTurnedAway) {
    testing_support::WatchedClock clock;
    platform::ScopedClock installed(clock);
    StartConsole();
    auto local = Connect();
    LogIn(*local);
    auto held = Connect(0, ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(held->WaitFor("login:"));
    for (int i = 0; i <= platform::LoginThrottle::kRefusalsAllowed + 1; ++i) {
        ASSERT_TRUE(held->Send(std::string(kLogin) + "\r\n"));
        ASSERT_TRUE(held->WaitFor("password:"));
        (void)held->Take();
        const bool last = i > platform::LoginThrottle::kRefusalsAllowed;
        ASSERT_TRUE(held->Send(std::string(last ? kPassword : "wrong") + "\r\n"));
        if (!last) {
            ASSERT_TRUE(held->WaitFor("Incorrect Password. Try again\n\r")) << i;
        }
    }
    ASSERT_TRUE(clock.AwaitWaiter()) << "the password is held back on the clock";
    // Both places are taken, and the caller whose password is held back awaits our answer: it is
    // in the middle of its log-in, so the newcomer is told that the console is full.
    auto newcomer = Connect(0, ConsoleClient::kOtherLoopback + 1);
    EXPECT_TRUE(newcomer->WaitForClose());
    EXPECT_EQ(newcomer->Received(), kFull);
    clock.Advance(platform::LoginThrottle::kDelayMs);
    EXPECT_TRUE(held->WaitFor(" Welcome to Tovra \n\r"));
    // The session threads read the clock: stop them before it goes.
    StopMaintenanceConsole();
}

TEST_F(ConsoleTest, ThePortIsASetting) {
    EXPECT_EQ(9999, ReadMaintenancePort());
    const std::string key = std::string(kHubSettingsKey) + "\\" + kTelnetSubkey;
    testing_support::SetRegNumber(key, kMaintenancePortValue, 12345);
    EXPECT_EQ(12345, ReadMaintenancePort());
    testing_support::SetRegNumber(key, kMaintenancePortValue, 70000);
    EXPECT_EQ(9999, ReadMaintenancePort());
    // A second console cannot start while one runs.
    StartConsole();
    EXPECT_FALSE(StartMaintenanceConsoleOn(kLoopback, 0, {}));
}

}  // namespace
