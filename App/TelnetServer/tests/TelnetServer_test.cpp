// The console server and its sessions over real connections on 127.0.0.1:
// greeting, log-in, the command loop, the client limit, keep-alive and
// repeats, trace lines and a caller that stops reading; addresses that hold
// the places before log-in neither keep others out nor fill the log.
#include "TelnetServer/VOPTelnetServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TelnetServer/TelnetConnectionThread.h"
#include "TelnetServer/tests/ConsoleClient.h"
#include "TelnetServer/tests/ScriptedInterpreter.h"
#include "TelnetServer/tests/TextOutput.h"
#include "foundation/OutsideInputLine.h"
#include "platform/Clock.h"
#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"
#include "testing/ConnectFlood.h"
#include "testing/LogFlood.h"
#include "testing/LogInsUnderAttack.h"
#include "testing/PlaceHolders.h"
#include "testing/TraceCapture.h"
#include "testing/WatchedClock.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PlaceHolders;
using testing_support::TraceCapture;

const std::string kGreeting = "\xff\xfb\x01\xff\xfb\x03";
const std::string kBanner = "Tovra Server. Orvik Systems.\r\n";

class TelnetServerTest : public ::testing::Test {
protected:
    void TearDown() override { CVOPTelnetServer::Destroy(); }

    CVOPTelnetServer& StartServer(uint32_t maxClients, STelnetTimings timings = {}) {
        CVOPTelnetServer* server = CVOPTelnetServer::Create(m_interpreter, maxClients, timings);
        EXPECT_NE(server, nullptr);
        EXPECT_TRUE(server->Start("tarvel", 0));
        return *server;
    }

    // Waits (bounded) until the server runs `count` sessions.
    static bool SessionsBecome(CVOPTelnetServer& server, uint32_t count) {
        for (int i = 0; i < 1000; ++i) {
            if (server.CountSessions() == count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    ScriptedInterpreter m_interpreter;
};

TEST_F(TelnetServerTest, ALoopbackCallerIsLetInWithoutPromptAndRunsCommands) {
    CVOPTelnetServer& server = StartServer(8);
    EXPECT_EQ(CVOPTelnetServer::Create(m_interpreter, 8), nullptr);  // one instance only
    ConsoleClient client(server.GetPort());
    ASSERT_TRUE(client.WaitFor(">"));
    EXPECT_EQ(client.Take(), kGreeting + kBanner + "OK\r\n\r\n>");

    ASSERT_TRUE(client.Send("time\r\n"));
    ASSERT_TRUE(client.WaitFor("ran time\r\n>"));
    EXPECT_EQ(client.Take(), "time\r\nran time\r\n>");

    ASSERT_TRUE(client.Send("bye\r"));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(client.Take(), "bye\r\nran bye\r\n");
    EXPECT_TRUE(SessionsBecome(server, 0));
}

TEST_F(TelnetServerTest, AnotherAddressLogsInWithTheLoginWordWhichIsNotEchoed) {
    CVOPTelnetServer& server = StartServer(8);
    ConsoleClient client(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(client.WaitFor("Login: "));
    EXPECT_EQ(client.Take(), kGreeting + kBanner + "\r\nLogin: ");
    ASSERT_TRUE(client.Send("tarvel\r"));
    ASSERT_TRUE(client.WaitFor(">"));
    EXPECT_EQ(client.Take(), "OK\r\n\r\n>");

    // An empty word lets nobody in.
    server.SetLogin("");
    EXPECT_FALSE(server.CheckLogin(""));
    // A changed word counts for the next log-in only.
    server.SetLogin("Other");
    ConsoleClient next(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(next.WaitFor("Login: "));
    ASSERT_TRUE(next.Send("other\r"));
    ASSERT_TRUE(next.WaitFor("Invalid login!\r\n\r\nLogin: "));
    ASSERT_TRUE(next.Send("Other\r"));
    EXPECT_TRUE(next.WaitFor("OK\r\n\r\n>"));
}

TEST_F(TelnetServerTest, ThreeWrongWordsCloseTheConnection) {
    CVOPTelnetServer& server = StartServer(8);
    ConsoleClient client(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(client.WaitFor("Login: "));
    ASSERT_TRUE(client.Send("one\rtwo\rthree\r"));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(client.Take(),
              kGreeting + kBanner +
                  "\r\nLogin: Invalid login!\r\n\r\nLogin: Invalid login!\r\n\r\nLogin: Invalid login!\r\n");
    EXPECT_TRUE(m_interpreter.Lines().empty());
}

TEST_F(TelnetServerTest, ACallerWhoDoesNotLogInInTimeIsDisconnected) {
    STelnetTimings timings;
    timings.keyWaitMs = 20;
    timings.loginTimeoutMs = 100;
    CVOPTelnetServer& server = StartServer(8, timings);
    ConsoleClient silent(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(silent.WaitFor("Login: "));
    EXPECT_TRUE(silent.WaitForClose());
    // Once logged in, a caller may stay idle.
    ConsoleClient operatorClient(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(operatorClient.WaitFor("Login: "));
    ASSERT_TRUE(operatorClient.Send("tarvel\r"));
    ASSERT_TRUE(operatorClient.WaitFor(">"));
    EXPECT_FALSE(operatorClient.WaitForClose(300ms));
    EXPECT_EQ(server.CountSessions(), 1u);
}

TEST_F(TelnetServerTest, CallersBeyondMaxClientsAreTurnedAway) {
    CVOPTelnetServer& server = StartServer(2);
    ConsoleClient first(server.GetPort());
    ConsoleClient second(server.GetPort());
    ASSERT_TRUE(first.WaitFor(">"));
    ASSERT_TRUE(second.WaitFor(">"));
    ConsoleClient third(server.GetPort());
    EXPECT_TRUE(third.WaitForClose());
    EXPECT_EQ(third.Take(), "Connection limit reached! (max=2)\r\n");

    // A caller who leaves frees a place.
    ASSERT_TRUE(first.Send("bye\r"));
    ASSERT_TRUE(first.WaitForClose());
    ASSERT_TRUE(SessionsBecome(server, 1));
    ConsoleClient fourth(server.GetPort());
    EXPECT_TRUE(fourth.WaitFor(">"));
}

TEST_F(TelnetServerTest, WithMaxClientsZeroEveryCallerIsTurnedAway) {
    CVOPTelnetServer& server = StartServer(0);
    ConsoleClient client(server.GetPort());
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(client.Take(), "Connection limit reached! (max=0)\r\n");
}

TEST_F(TelnetServerTest, ALineOf127CharactersEndsTheSession) {
    CVOPTelnetServer& server = StartServer(8);
    ConsoleClient client(server.GetPort());
    ASSERT_TRUE(client.WaitFor(">"));
    ASSERT_TRUE(client.Send(std::string(127, 'x')));
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(m_interpreter.Lines().empty());
}

TEST_F(TelnetServerTest, AnIdleSessionSendsKeepAliveBytesAndRunsItsRepeats) {
    STelnetTimings timings;
    timings.keyWaitMs = 50;
    CVOPTelnetServer& server = StartServer(8, timings);
    ConsoleClient client(server.GetPort());
    ASSERT_TRUE(client.WaitFor(">"));
    ASSERT_TRUE(client.Send("every 1 tick\r"));
    ASSERT_TRUE(client.WaitFor("added\r\n>"));
    (void)client.Take();
    ASSERT_TRUE(client.WaitFor("ran tick\r\n"));
    EXPECT_EQ(client.Take().front(), '\0');  // the pause's keep-alive byte came first
}

TEST_F(TelnetServerTest, DontEchoStopsTheEcho) {
    CVOPTelnetServer& server = StartServer(8);
    ConsoleClient client(server.GetPort());
    ASSERT_TRUE(client.WaitFor(">"));
    (void)client.Take();
    ASSERT_TRUE(
        client.Send("\xff\xfe\x01"
                    "abc\r"));
    ASSERT_TRUE(client.WaitFor("ran abc\r\n>"));
    EXPECT_EQ(client.Take(),
              "\xff\xfc\x01"
              "ran abc\r\n>");
}

// A test line of the error module, which every session receives.
void TraceTestLine(const char* text) { TRACE_ERROR("%s\n", text); }

TEST_F(TelnetServerTest, SessionsReceiveTraceLinesWithTheByte255Doubled) {
    CVOPTelnetServer& server = StartServer(8);
    ConsoleClient client(server.GetPort());
    ASSERT_TRUE(client.WaitFor(">"));
    TraceTestLine(
        "mark\xff"
        "end");
    EXPECT_TRUE(
        client.WaitFor("mark\xff\xff"
                       "end\r\n"));
}

TEST_F(TelnetServerTest, ACallerWhoStopsReadingNeverHoldsTheHub) {
    STelnetTimings timings;
    timings.writeTimeoutMs = 6000;
    timings.traceQueueLines = 64;
    const auto writeTimeout = std::chrono::milliseconds(timings.writeTimeoutMs);
    // The socket buffers fill within the first batches of lines; the rest is for the session to
    // end and be counted out on a busy machine.
    const auto fillAndEnd = writeTimeout / 2;
    // A caller who reads nothing, and one who takes a byte every 2 s, which lets a little through
    // the full window now and then: each write has one time-out, however the bytes trickle out.
    for (const bool trickles : {false, true}) {
        SCOPED_TRACE(trickles ? "the caller reads a byte every 2 s" : "the caller reads nothing");
        CVOPTelnetServer& server = StartServer(8, timings);
        TextOutput watcher;  // sees the session's report of what it dropped
        watcher.EnableModule(kTraceErrorModule, true);
        ConsoleClient client(server.GetPort(), ConsoleClient::kLoopback, 1024);
        ASSERT_TRUE(client.WaitFor(">"));
        watcher.Register();
        std::atomic<bool> reading{trickles};
        std::thread reader([&] {
            for (auto next = std::chrono::steady_clock::now() + 2s; reading.load();) {
                if (std::chrono::steady_clock::now() < next) {
                    std::this_thread::sleep_for(50ms);
                    continue;
                }
                static_cast<void>(client.ReadOneByte(100ms));
                next += 2s;
            }
        });
        // Trace until the socket buffers are full and a send stalls; tracing itself never waits
        // for the caller, and the stalled send ends the session although the caller never closed.
        const std::string filler(900, 'f');
        auto slowestBatch = std::chrono::steady_clock::duration::zero();
        const auto start = std::chrono::steady_clock::now();
        const auto watch = start + writeTimeout + fillAndEnd;
        while (server.CountSessions() > 0 && std::chrono::steady_clock::now() < watch) {
            const auto batchStart = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i)
                TraceTestLine(filler.c_str());
            slowestBatch = std::max(slowestBatch, std::chrono::steady_clock::now() - batchStart);
            std::this_thread::sleep_for(1ms);
        }
        const auto held = std::chrono::steady_clock::now() - start;
        reading = false;
        reader.join();
        EXPECT_EQ(server.CountSessions(), 0u) << "held past one write time-out";
        EXPECT_GE(held, writeTimeout) << "a write ended before its time-out";
        // A line that waited for the stalled send would take the whole write time-out;
        // half of it leaves room for a machine too busy to run the test's thread.
        EXPECT_LT(slowestBatch, writeTimeout / 2);
        watcher.Unregister();
        EXPECT_NE(watcher.text.find("trace lines dropped for a slow caller"), std::string::npos);
        CVOPTelnetServer::Destroy();
    }
}

// The console with a clock that only the test moves; the sessions end before the clock goes.
class TelnetServerClockTest : public TelnetServerTest {
protected:
    // Gives wrong words from the address until its next word is held back.
    static void GuessUntilHeldBack(CVOPTelnetServer& server, uint32_t address) {
        for (int refused = 0; refused <= platform::LoginThrottle::kRefusalsAllowed;) {
            ConsoleClient guesser(server.GetPort(), address);
            uint32_t attempt = 0;
            for (; attempt < CTelnetConnectionThread::kLoginAttempts &&
                   refused <= platform::LoginThrottle::kRefusalsAllowed;
                 ++attempt, ++refused) {
                ASSERT_TRUE(guesser.WaitFor("Login: "));
                (void)guesser.Take();
                ASSERT_TRUE(guesser.Send("guess\r"));
                ASSERT_TRUE(guesser.WaitFor("Invalid login!")) << refused;
            }
            // A guesser that used every attempt is closed, and its place is free
            // once it sees that: the next guesser from the address takes it.
            if (attempt == CTelnetConnectionThread::kLoginAttempts) {
                ASSERT_TRUE(guesser.WaitForClose());
            }
        }
        // The last guesser hung up itself: its place is free once the server has seen that.
        ASSERT_TRUE(SessionsBecome(server, 0));
    }

    testing_support::WatchedClock m_clock;
    platform::ScopedClock m_installed{m_clock};
};

TEST_F(TelnetServerClockTest, ACallerWhoTypesSlowlyStillHasOnlyTheLogInTime) {
    const STelnetTimings timings;
    CVOPTelnetServer& server = StartServer(8, timings);
    ConsoleClient client(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(client.WaitFor("Login: "));
    ASSERT_TRUE(client.Send("t"));
    m_clock.Advance(timings.loginTimeoutMs - 1);
    ASSERT_TRUE(client.Send("a"));
    EXPECT_FALSE(client.WaitForClose(300ms));
    m_clock.Advance(1);
    ASSERT_TRUE(client.Send("r"));
    EXPECT_TRUE(client.WaitForClose(5s));
}

TEST_F(TelnetServerClockTest, AnAddressThatKeepsGuessingIsAnsweredASecondLater) {
    CVOPTelnetServer& server = StartServer(8);
    GuessUntilHeldBack(server, ConsoleClient::kOtherLoopback);
    ConsoleClient client(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(client.WaitFor("Login: "));
    ASSERT_TRUE(client.Send("tarvel\r"));
    ASSERT_TRUE(m_clock.AwaitWaiter()) << "the answer is held back on the clock";
    EXPECT_FALSE(client.WaitFor("OK", 300ms));
    m_clock.Advance(platform::LoginThrottle::kDelayMs);
    EXPECT_TRUE(client.WaitFor("OK", 5s));
    // Another address is answered at once.
    ConsoleClient other(server.GetPort(), ConsoleClient::kOtherLoopback + 1);
    ASSERT_TRUE(other.WaitFor("Login: "));
    ASSERT_TRUE(other.Send("tarvel\r"));
    EXPECT_TRUE(other.WaitFor("OK", 5s));
}

TEST_F(TelnetServerClockTest, AHeldBackLogInKeepsItsPlaceAndANewcomerIsToldThereIsNoRoom) {
    CVOPTelnetServer& server = StartServer(2);
    GuessUntilHeldBack(server, ConsoleClient::kOtherLoopback);
    ConsoleClient local(server.GetPort());  // logged in at once
    ASSERT_TRUE(local.WaitFor("OK"));
    ConsoleClient held(server.GetPort(), ConsoleClient::kOtherLoopback);
    ASSERT_TRUE(held.WaitFor("Login: "));
    ASSERT_TRUE(held.Send("tarvel\r"));
    ASSERT_TRUE(m_clock.AwaitWaiter()) << "its log-in is held back on the clock";
    // Every place is taken, and the caller whose log-in is held back awaits our answer: it is in
    // the middle of its log-in, so the newcomer is told there is no room.
    ConsoleClient newcomer(server.GetPort(), ConsoleClient::kOtherLoopback + 1);
    EXPECT_TRUE(newcomer.WaitForClose(5s));
    EXPECT_NE(newcomer.Take().find("Connection limit reached! (max=2)"), std::string::npos);
    m_clock.Advance(platform::LoginThrottle::kDelayMs);
    EXPECT_TRUE(held.WaitFor("OK", 5s));
}

// An address that keeps guessing holds half of the places with callers whose words are held back,
// a second apart; another address holds the rest with silent callers. Newcomers take the silent
// callers' places once their turn is over, never a held-back one, which each gets its answer in
// turn; once everybody has gone, every place is back.
TEST_F(TelnetServerClockTest, HeldBackLogInsKeepTheirPlacesAndEveryPlaceComesBack) {
    constexpr uint32_t kPlaces = 8;
    constexpr uint32_t kHalf = kPlaces / 2;
    CVOPTelnetServer& server = StartServer(kPlaces);
    const uint32_t guessing = ConsoleClient::kOtherLoopback;
    GuessUntilHeldBack(server, guessing);
    std::vector<std::unique_ptr<ConsoleClient>> silent;
    for (uint32_t i = 0; i < kHalf; ++i) {
        silent.push_back(std::make_unique<ConsoleClient>(server.GetPort(), guessing + 1));
        ASSERT_TRUE(silent.back()->WaitFor("Login: ")) << i;
    }
    std::vector<std::unique_ptr<ConsoleClient>> held;
    for (uint32_t i = 0; i < kHalf; ++i) {
        held.push_back(std::make_unique<ConsoleClient>(server.GetPort(), guessing));
        ASSERT_TRUE(held.back()->WaitFor("Login: ")) << i;
        ASSERT_TRUE(held.back()->Send("guess\r"));
    }
    ASSERT_TRUE(m_clock.AwaitWaiter(kHalf)) << "each word is held back on the clock";
    // The first newcomer waits aside for the silent callers' turn to end, a second after their
    // prompt, when the first held-back word is answered too.
    std::vector<std::unique_ptr<ConsoleClient>> newcomers;
    newcomers.push_back(std::make_unique<ConsoleClient>(server.GetPort(), guessing + 2));
    ASSERT_TRUE(m_clock.AwaitWaiter(kHalf + 1)) << "the newcomer waits aside on the clock";
    m_clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
    for (uint32_t i = 1; i < kHalf; ++i)
        newcomers.push_back(std::make_unique<ConsoleClient>(server.GetPort(), guessing + 2 + i));
    for (uint32_t i = 0; i < kHalf; ++i) {
        EXPECT_TRUE(newcomers[i]->WaitFor("Login: ")) << i;
        EXPECT_TRUE(silent[i]->WaitForClose(5s)) << "the silent caller " << i << " gave way";
    }
    // The answers come a second apart, in the order the sessions asked for them.
    for (uint32_t answered = 1; answered < kHalf; ++answered) {
        for (uint32_t i = 0; i < kHalf; ++i)
            EXPECT_FALSE(held[i]->WaitForClose(20ms)) << "held-back caller " << i;
        m_clock.Advance(platform::LoginThrottle::kDelayMs);
    }
    for (uint32_t i = 0; i < kHalf; ++i)
        EXPECT_TRUE(held[i]->WaitFor("Invalid login!", 5s)) << i;
    EXPECT_EQ(server.CountSessions(), kPlaces);
    silent.clear();
    held.clear();
    newcomers.clear();
    ASSERT_TRUE(SessionsBecome(server, 0));
    int prompted = 0;
    std::vector<std::unique_ptr<ConsoleClient>> fresh;
    for (uint32_t i = 0; i < kPlaces; ++i) {
        fresh.push_back(std::make_unique<ConsoleClient>(server.GetPort(), guessing + 10 + i));
        prompted += fresh.back()->WaitFor("Login: ", 5s) ? 1 : 0;
    }
    RecordProperty("PromptsAfterwards", prompted);
    EXPECT_EQ(prompted, static_cast<int>(kPlaces));
}

TEST_F(TelnetServerTest, OneAddressHoldsAtMostHalfThePlacesUntilItLogsIn) {
    CVOPTelnetServer& server = StartServer(8);
    std::vector<std::unique_ptr<ConsoleClient>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<ConsoleClient>(server.GetPort(), ConsoleClient::kOtherLoopback));
        ASSERT_TRUE(silent.back()->WaitFor("Login: ")) << i;
    }
    // It waits aside while the four are given their turn, then is told its address holds its share.
    ConsoleClient refused(server.GetPort(), ConsoleClient::kOtherLoopback);
    EXPECT_TRUE(refused.WaitForClose(5s));
    EXPECT_EQ(refused.Take(), "Connection limit per address reached! (max=4)\r\n");
    ConsoleClient elsewhere(server.GetPort(), ConsoleClient::kOtherLoopback + 1);
    EXPECT_TRUE(elsewhere.WaitFor("Login: "));
    ASSERT_TRUE(silent.front()->Send("tarvel\r"));
    ASSERT_TRUE(silent.front()->WaitFor("OK"));
    ConsoleClient next(server.GetPort(), ConsoleClient::kOtherLoopback);
    EXPECT_TRUE(next.WaitFor("Login: "));
}

// The console as the trials of its honest users see it: a log-in is the word answered with OK,
// sent `typing` after the prompt; a caller told that the console is full tries again.
testing_support::SServiceUnderAttack UnderAttack(CVOPTelnetServer& server, uint32_t places,
                                                 std::chrono::milliseconds typing = {}) {
    const uint16_t port = server.GetPort();
    const std::string full = "Connection limit reached! (max=" + std::to_string(places) + ")\r\n";
    const std::string addressFull = "Connection limit per address reached! (max=" + std::to_string(places / 2) +
                                    ")\r\n";
    auto logIn = [port, typing, full, addressFull](uint32_t from, bool& refused) -> std::shared_ptr<void> {
        auto caller = std::make_unique<ConsoleClient>(port, from);
        if (!caller->WaitFor("Login: ", testing_support::kLogInBound)) {
            refused = caller->Received() == full || caller->Received() == addressFull;
            return nullptr;
        }
        std::this_thread::sleep_for(typing);
        const bool loggedIn = caller->Send("tarvel\r") && caller->WaitFor("OK\r\n", testing_support::kLogInBound);
        return loggedIn ? std::shared_ptr<void>(std::move(caller)) : nullptr;
    };
    return {port, places, logIn, [&server] { return server.CountSessions(); }, full};
}

TEST_F(TelnetServerTest, CallersGetInWhileTwoAddressesHoldEveryPlaceBeforeLogIn) {
    CVOPTelnetServer& server = StartServer(8);
    const testing_support::SServiceUnderAttack service = UnderAttack(server, 8);
    // Each connection that closes, refused or given way, opens again from its address.
    PlaceHolders first({server.GetPort(), {ConsoleClient::kOtherLoopback}, 4, {}, {}, 1000, 0, service.refusal});
    PlaceHolders second({server.GetPort(), {ConsoleClient::kOtherLoopback + 1}, 4, {}, {}, 1000, 0, service.refusal});
    ASSERT_TRUE(SessionsBecome(server, 8));
    testing_support::SHeldFigures figures;
    for (int i = 0; i < 5; ++i)
        (void)LogInTryingAgain(service, ConsoleClient::kOtherLoopback + 2, figures);
    EXPECT_EQ(figures.loggedIn, 5);
    EXPECT_GT(first.Opened() + second.Opened(), 8u) << "the callers displaced waiting connections";
}

TEST_F(TelnetServerTest, ACallerLogsInWhileAFewAddressesHoldEveryPlaceAndReopenFromFreshOnes) {
    CVOPTelnetServer& server = StartServer(8);
    for (const testing_support::SHeldFigures& figure :
         testing_support::LogInsWhileEveryPlaceIsHeld(UnderAttack(server, 8))) {
        RecordProperty("LogInsWith" + std::to_string(figure.addresses) + "Addresses", figure.loggedIn);
        RecordProperty("RefusalsWith" + std::to_string(figure.addresses) + "Addresses", figure.refusals);
        EXPECT_EQ(figure.loggedIn, testing_support::kTries) << figure.addresses << " holding addresses";
    }
}

// Two people behind one address, each typing the word as a person does, alone and beside an
// attacker that holds every place.
TEST_F(TelnetServerTest, TwoPeopleTypingBehindOneAddressGetInAloneAndWhileEveryPlaceIsHeld) {
    CVOPTelnetServer& server = StartServer(8);
    testing_support::ExpectTwoPeopleTypingGetIn([&] { return UnderAttack(server, 8, testing_support::kTypingPause); });
}

// 32 threads open silent connections from fresh addresses as fast as they can: the accepting thread
// takes each at once and waits for none, so a caller is let in (its prompt) or told which limit
// refused it, within the wait the rule gives it.
TEST_F(TelnetServerTest, ACallerIsAnsweredWithinTwoSecondsBesideAFloodOfConnectionsFromFreshAddresses) {
    CVOPTelnetServer& server = StartServer(8);
    const uint16_t port = server.GetPort();
    const testing_support::SFloodFigures figures = testing_support::HonestTriesBesideAConnectFlood(
        port, ConsoleClient::kOtherLoopback, [port](uint32_t from) {
            return testing_support::AwaitTextAnswer(
                port, from, "Login: ",
                {"Connection limit reached! (max=8)\r\n", "Connection limit per address reached! (max=4)\r\n"});
        });
    figures.Record();
    EXPECT_EQ(figures.missed, 0) << figures.letIn << " let in, " << figures.toldWhy << " told why, longest "
                                 << figures.longest.count() << " ms";
    EXPECT_TRUE(figures.MostReachedTheService()) << figures.heldBySystem << " held back by the system";
}

TEST_F(TelnetServerTest, AnAddressRefusedOverAndOverWritesItsRefusalOnce) {
    CVOPTelnetServer& server = StartServer(8);
    COutsideInputLine::ForgetAllSources();
    TraceCapture trace(TraceCapture::AllModules{});
    // 4 places held, and 2 connections refused and reopened as fast as they close.
    EXPECT_TRUE(testing_support::FloodWithConnections(ConsoleClient::kOtherLoopback, server.GetPort(), 6));
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CVOPTelnetServer::Accept: one address holds half of the places before log-in");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u);
}

}  // namespace
