// What one stranger can take from the console service: a request sent a byte at a time, sessions
// before a log-in, every place from one address or from a few, passwords guessed at full speed,
// and the memory of many password checks at once. Each case runs over TCP on 127.0.0.0/8.
#include "directors/ap/APServer.h"

#include "directors/ap/APProtocol.h"
#include "directors/ap/tests/APConsole.h"
#include "platform/LoginThrottle.h"
#include "platform/PlacesBeforeLogin.h"
#include "testing/BoundedWait.h"
#include "testing/ConnectFlood.h"
#include "testing/LogInsUnderAttack.h"
#include "testing/PlaceHolders.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ap;
using namespace ap_test;

namespace {

// A console's address other than 127.0.0.1: 127.0.0.2 and up.
uint32_t OtherAddress(uint32_t index) { return kLoopback + 1 + index; }

// The service with a clock that only the test moves.
class APServerClockTest : public APServerFixture {
public:
    void SetUp() override {
        m_scoped.emplace(clock);
        APServerFixture::SetUp();
    }
    void TearDown() override {
        APServerFixture::TearDown();
        m_scoped.reset();
    }

    testing_support::WatchedClock clock;

private:
    std::optional<platform::ScopedClock> m_scoped;
};

TEST_F(APServerClockTest, ARequestThatDoesNotComeWholeInTenSecondsEndsTheConnection) {
    const SAPClientOptions options;
    for (const bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "before log-in");
        Console console(port);
        if (loggedIn) {
            ASSERT_EQ(console.LogIn(), 1);
        }
        // A whole request, then the first byte of the next: once the answer to the first is
        // back, the reader is at the second and has started its time.
        ASSERT_TRUE(console.Send(Request(REQ_ENUMERATE_DIRECTORS)));
        const char firstByte = 0;
        ASSERT_EQ(platform::SendBytes(console.Stream().GetHandle(), &firstByte, 1), 1);
        // Refused for want of a show, before a log-in as after it.
        ASSERT_EQ(console.ReadReply(), 6001);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        clock.Advance(static_cast<uint64_t>(options.frameTimeoutMs) - 1);
        EXPECT_FALSE(console.ClosedWithin(300));
        clock.Advance(1);
        EXPECT_TRUE(console.ClosedWithin(5000));
    }
}

TEST_F(APServerClockTest, AnAddressThatKeepsFailingIsAnsweredASecondLater) {
    Console guesser(port);
    for (int i = 0; i <= platform::LoginThrottle::kRefusalsAllowed; ++i)
        ASSERT_EQ(guesser.LogIn("nobody", "guess"), 1002) << i;
    const uint64_t waitsBefore = clock.WaitsEnded();
    ASSERT_TRUE(guesser.SendLogIn("guest", ""));
    ASSERT_TRUE(clock.AwaitWaiter()) << "the answer is held back on the clock";
    CTaggedRecord answer;
    EXPECT_FALSE(guesser.ReceiveWithin(200, answer));
    clock.Advance(platform::LoginThrottle::kDelayMs);
    ASSERT_TRUE(clock.AwaitWaitsEnded(waitsBefore + 1));
    EXPECT_EQ(guesser.ReadReply(), 1);
    // Another address is answered at once.
    Console other(port, OtherAddress(0));
    ASSERT_TRUE(other.SendLogIn("nobody", "guess"));
    ASSERT_TRUE(other.ReceiveWithin(5000, answer));
    EXPECT_EQ(other.ReadReply(), 1002);
}

// The places taken reach the count within 10 s.
bool PlacesTakenReach(const CAPServer& server, size_t count) {
    return testing_support::BecomesTrue([&] { return server.CountPlacesTaken() >= count; });
}

TEST_F(APServerClockTest, ANewConnectionDisplacesTheOneSilentLongest) {
    constexpr uint32_t kPlaces = 32;  // the fixture's
    std::vector<std::unique_ptr<Console>> heavy;
    for (uint32_t i = 0; i < kPlaces / 2; ++i) {
        heavy.push_back(std::make_unique<Console>(port, OtherAddress(0)));
        ASSERT_TRUE(PlacesTakenReach(*server, i + 1));
    }
    Console light(port, OtherAddress(1));
    std::vector<std::unique_ptr<Console>> loggedIn;
    for (uint32_t i = 0; i < kPlaces / 2 - 1; ++i) {
        loggedIn.push_back(std::make_unique<Console>(port));
        ASSERT_EQ(loggedIn.back()->LogIn(), 1);
    }
    ASSERT_TRUE(PlacesTakenReach(*server, kPlaces));
    // None has just been given its turn any more.
    clock.Advance(platform::PlacesBeforeLogin::kFreshTurnMs);
    Console newcomer(port, OtherAddress(2));
    EXPECT_EQ(newcomer.LogIn(), 1);
    EXPECT_TRUE(heavy.front()->ClosedWithin(5000)) << "the one silent longest";
    EXPECT_FALSE(heavy.back()->ClosedWithin(100));
    EXPECT_FALSE(light.ClosedWithin(100));
    EXPECT_EQ(loggedIn.front()->Request(Request(REQ_ENUMERATE_SHOWS)), 2);
}

class APServerLimitsTest : public APServerFixture {
protected:
    // Whether the service's places taken reach the count within 10 s. The count is read once a
    // look: a displaced holder reopens at once, so a second read may catch it between its close and
    // its reopen.
    bool PlacesHeldReach(size_t count) const {
        for (int i = 0; i < 2000; ++i) {
            if (server->CountPlacesTaken() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// The service as the trials of its honest users see it: a log-in is the connect request answered
// with success; a console told that the service is full tries again.
testing_support::SServiceUnderAttack UnderAttack(const CAPServer& server, uint16_t port, uint32_t places) {
    auto logIn = [port](uint32_t from, bool& refused) -> std::shared_ptr<void> {
        auto console = std::make_unique<Console>(port, from);
        constexpr int kBoundMs = std::chrono::milliseconds(testing_support::kLogInBound).count();
        CTaggedRecord reply;
        bool answered = console->SendLogIn("guest", "");
        while (answered && static_cast<int32_t>(reply.GetId()) != MSG_REPLY)
            answered = console->ReceiveWithin(kBoundMs, reply);
        refused = answered && reply.GetInt(tag::ENUM) == kServiceFullCode;
        const bool loggedIn = answered && reply.GetInt(tag::ENUM) == 1;
        return loggedIn ? std::shared_ptr<void>(std::move(console)) : nullptr;
    };
    return {port, places, logIn, [&server] { return server.CountPlacesTaken(); }, std::nullopt};
}

TEST_F(APServerLimitsTest, ConsolesGetInWhileTwoToFourAddressesHoldEveryPlace) {
    constexpr uint32_t kPlaces = 32;
    constexpr int kLogIns = 10;
    for (const uint32_t addresses : {2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << addresses << " addresses");
        std::vector<uint32_t> from;
        for (uint32_t i = 0; i < addresses; ++i)
            from.push_back(OtherAddress(i));
        // Each connection that closes, refused or given way, opens again from its address, as the
        // trials' attacker does from a fresh one.
        const testing_support::SServiceUnderAttack service = UnderAttack(*server, port, kPlaces);
        const testing_support::PlaceHolders holders(port, from, kPlaces / 2);
        ASSERT_TRUE(PlacesHeldReach(kPlaces)) << "every place is held before the first log-in";
        testing_support::SHeldFigures figures;
        for (int i = 0; i < kLogIns; ++i)
            EXPECT_NE(LogInTryingAgain(service, kLoopback, figures), nullptr) << "log-in " << i;
    }
}

TEST_F(APServerLimitsTest, AConsoleLogsInWhileAFewAddressesHoldEveryPlaceAndReopenFromFreshOnes) {
    constexpr uint32_t kPlaces = 16;
    StartServer(SAPClientOptions{}, kPlaces);
    for (const testing_support::SHeldFigures& figure :
         testing_support::LogInsWhileEveryPlaceIsHeld(UnderAttack(*server, port, kPlaces))) {
        RecordProperty("LogInsWith" + std::to_string(figure.addresses) + "Addresses", figure.loggedIn);
        RecordProperty("RefusalsWith" + std::to_string(figure.addresses) + "Addresses", figure.refusals);
        EXPECT_EQ(figure.loggedIn, testing_support::kTries) << figure.addresses << " holding addresses";
    }
}

TEST_F(APServerLimitsTest, TwoConsolesBehindOneAddressBothLogInEachTimeWhileEveryPlaceIsHeld) {
    constexpr uint32_t kPlaces = 16;
    StartServer(SAPClientOptions{}, kPlaces);
    const testing_support::SHeldFigures pair = testing_support::HonestPairLogIns(UnderAttack(*server, port, kPlaces),
                                                                                 testing_support::kPairRounds);
    RecordProperty("PairLogIns", pair.loggedIn);
    RecordProperty("PairRefusals", pair.refusals);
    EXPECT_EQ(pair.loggedIn, 2 * testing_support::kPairRounds);
}

// Reads up to the reply of the console's log-in until the deadline: what the console saw, let in or
// told which limit refused it (and closed), or none when the deadline came first.
std::optional<testing_support::Seen> ReadLogInAnswer(Console& console, std::chrono::steady_clock::time_point deadline) {
    auto leftMs = [&] {
        return static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    CTaggedRecord reply;
    while (static_cast<int32_t>(reply.GetId()) != MSG_REPLY) {
        if (leftMs() == 0 || console.Stream().WaitForRead(leftMs()) <= 0)
            return std::nullopt;
        if (!console.Receive(reply))
            return testing_support::Seen::Nothing;
    }
    const std::string text = reply.GetString(tag::ETXT) != nullptr ? reply.GetString(tag::ETXT) : "";
    const bool namesALimit = text == Console::RefusalText(kServiceFullFormat, 32) ||
                             text == Console::RefusalText(kAddressShareFormat, 16);
    if (reply.GetInt(tag::ENUM) == 1)
        return testing_support::Seen::LetIn;
    if (reply.GetInt(tag::ENUM) == kServiceFullCode && namesALimit && console.ClosedWithin(leftMs()))
        return testing_support::Seen::ToldWhy;
    return testing_support::Seen::Nothing;
}

// What a console sees of its log-in beside a flood, timed from its connection's being made.
testing_support::SAnswer LogInBesideAFlood(uint16_t port, uint32_t from) {
    Console console(port, from);
    const auto made = std::chrono::steady_clock::now();
    testing_support::SAnswer answer;
    std::optional<testing_support::Seen> seen;
    if (console.SendLogIn("guest", ""))
        seen = ReadLogInAnswer(console, made + testing_support::kAnswerBound);
    if (!seen && !testing_support::ReachedTheService(console.Stream().GetHandle())) {
        answer.heldBySystem = true;
        seen = ReadLogInAnswer(console, made + testing_support::kConnectBound);
    }
    answer.seen = seen.value_or(testing_support::Seen::Nothing);
    answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - made);
    return answer;
}

// 32 threads open silent connections from fresh addresses as fast as they can: the accepting thread
// takes each at once and waits for none, so a console's log-in is let in or told which limit
// refused it, within the wait the rule gives it.
TEST_F(APServerLimitsTest, AConsoleIsAnsweredWithinTwoSecondsBesideAFloodOfConnectionsFromFreshAddresses) {
    const uint16_t servicePort = port;
    const testing_support::SFloodFigures figures = testing_support::HonestTriesBesideAConnectFlood(
        servicePort, kLoopback, [servicePort](uint32_t from) { return LogInBesideAFlood(servicePort, from); });
    figures.Record();
    EXPECT_EQ(figures.missed, 0) << figures.letIn << " let in, " << figures.toldWhy << " told why, longest "
                                 << figures.longest.count() << " ms";
    EXPECT_TRUE(figures.MostReachedTheService()) << figures.heldBySystem << " held back by the system";
}

TEST_F(APServerLimitsTest, RequestsBeforeALogInTakeNoSession) {
    const uint32_t before = CAPSessionTable::CountAllSessions();
    Console console(port);
    for (int32_t slot = 0; slot < kSessionSlots; ++slot)
        ASSERT_EQ(console.Request(Request(REQ_ENUMERATE_SHOWS, slot)), 2001) << slot;
    // Fewer refused log-ins than slow an address down.
    for (int32_t slot = 0; slot < platform::LoginThrottle::kRefusalsAllowed; ++slot)
        ASSERT_EQ(console.LogIn("nobody", "guess", slot * 12), 1002) << slot;
    // Each request is handled whole before the next is read.
    ASSERT_EQ(console.Request(Request(REQ_ENUMERATE_DIRECTORS, 0)), 6001);
    EXPECT_EQ(CAPSessionTable::CountAllSessions(), before);
    ASSERT_EQ(console.LogIn(), 1);
    EXPECT_EQ(CAPSessionTable::CountAllSessions(), before + 1);
}

TEST_F(APServerLimitsTest, OneAddressHoldsAtMostHalfThePlacesUntilItLogsIn) {
    constexpr uint32_t kPlaces = 32;
    std::vector<std::unique_ptr<Console>> idle;
    for (uint32_t i = 0; i < kPlaces / 2; ++i) {
        idle.push_back(std::make_unique<Console>(port));
        ASSERT_EQ(idle.back()->Request(Request(REQ_ENUMERATE_SHOWS)), 2001) << i;
    }
    // It waits aside while the sixteen are in the middle of their log-in, then is told its address
    // holds its share.
    Console refused(port);
    EXPECT_TRUE(refused.IsToldItsAddressHoldsItsShare(kPlaces));
    Console elsewhere(port, OtherAddress(0));
    EXPECT_EQ(elsewhere.LogIn(), 1);
    ASSERT_EQ(idle.front()->LogIn(), 1);
    Console next(port);
    EXPECT_EQ(next.Request(Request(REQ_ENUMERATE_SHOWS)), 2001);
}

// Consoles started together on one PC wait aside for each other's log-ins (two password checks at a
// time) instead of being refused by their address's share while places are free; once every place
// is logged in, one more is told that the service is full.
TEST_F(APServerLimitsTest, ConsolesStartedTogetherFromOneAddressAllGetInAndOneMoreIsToldTheServiceIsFull) {
    constexpr uint32_t kPlaces = 32;
    std::vector<std::unique_ptr<Console>> consoles;
    consoles.push_back(std::make_unique<Console>(port));
    ASSERT_EQ(consoles.back()->LogIn(), 1);
    // Each connects and sends its log-in at once, as a console program does when it starts.
    for (uint32_t i = 1; i < kPlaces; ++i) {
        consoles.push_back(std::make_unique<Console>(port));
        ASSERT_TRUE(consoles.back()->SendLogIn("guest", ""));
    }
    int loggedIn = 0;
    for (uint32_t i = 1; i < kPlaces; ++i)
        loggedIn += consoles[i]->ReadReply() == 1 ? 1 : 0;
    RecordProperty("LoggedIn", loggedIn);
    EXPECT_EQ(loggedIn, static_cast<int>(kPlaces) - 1);
    Console oneMore(port);
    EXPECT_TRUE(oneMore.IsToldFull(kPlaces));
}

// The most the process has been resident since the last reset, in bytes; 0 when unknown.
uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Starts the peak over from what is resident now (where the kernel allows it).
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST_F(APServerLimitsTest, ThirtyTwoGuessingConsolesCostNoMoreThanTwoPasswordChecks) {
    constexpr uint32_t kGuessers = 32;
    constexpr uint64_t kCheckBytes = 64ull << 20;
    std::vector<std::unique_ptr<Console>> guessers;
    for (uint32_t i = 0; i < kGuessers; ++i)
        guessers.push_back(std::make_unique<Console>(port, OtherAddress(i)));
    ResetPeakResident();
    const uint64_t before = PeakResidentBytes();
    ASSERT_NE(before, 0u);
    for (const auto& guesser : guessers)
        ASSERT_TRUE(guesser->SendLogIn("alice", "wrong"));
    for (const auto& guesser : guessers)
        EXPECT_EQ(guesser->ReadReply(), 1003);
    const uint64_t grown = PeakResidentBytes() - before;
    RecordProperty("PeakGrowthMiB", std::to_string(grown >> 20));
    // Two checks at once take 128 MiB; thirty-two took 2 GiB.
    EXPECT_LT(grown, 4 * kCheckBytes) << grown / (1 << 20) << " MiB";
}

}  // namespace
