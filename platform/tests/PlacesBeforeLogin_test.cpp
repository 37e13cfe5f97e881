// The places of a service: one address is held to its share until it logs in (after it too where
// anyone may log in), a place comes back when its connection ends; when every place is taken, the
// connection that serves nobody gives way (not logged in, silent longest, not in the middle of its
// log-in nor given its turn a moment ago, not of the newcomer's address; where anyone may log in,
// failing that, the most idle one, not logged in a moment ago), else the newcomer waits aside,
// never on the caller's thread, for the first place to open within the service's wait (the
// address holding fewest places first, then in the order newcomers came; one from an address that
// holds its share, for one of its own to log in)
// or is refused by the limit that left it no place; nothing is held against an address afterwards.
#include "platform/PlacesBeforeLogin.h"
#include "platform/Clock.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kFirst = 0x0a000001;
constexpr std::uint32_t kSecond = 0x0a000002;
constexpr std::uint32_t kNewcomer = 0x0a000003;
constexpr std::uint32_t kBusy = 0x0a000004;

using Outcome = PlacesBeforeLogin::Outcome;

// A service's places and the connections it admitted, in order, with those that gave way.
class Service {
public:
    explicit Service(std::uint32_t places, bool anyoneMayLogIn = false, std::uint64_t mostWaitMs = 0)
        : m_placesCount(places), m_places({places, PlacesBeforeLogin::HalfOf(places), anyoneMayLogIn, mostWaitMs}) {}

    Outcome Connect(std::uint32_t address) {
        const std::size_t number = held.size();
        PlacesBeforeLogin::Admission admission = m_places.Admit(address, [this, number] { gaveWay.push_back(number); });
        held.push_back(std::move(admission.place));
        return admission.outcome;
    }
    // A newcomer that may wait aside: its outcome now (Aside while it waits).
    Outcome ConnectAside(std::uint32_t address) {
        const std::size_t number = held.size();
        held.emplace_back();
        PlacesBeforeLogin::Admission admission = m_places.Admit(
            address, [this, number] { gaveWay.push_back(number); },
            [this, number](PlacesBeforeLogin::Admission decided) {
                std::lock_guard<std::mutex> guard(m_decidedLock);
                held[number] = std::move(decided.place);
                m_decided.emplace_back(number, decided.outcome);
                m_decidedChanged.notify_all();
            });
        held[number] = std::move(admission.place);
        return admission.outcome;
    }
    // The newcomers decided after their wait aside, in the order they were decided, once there
    // are `count` of them (fewer when that takes more than 10 s).
    std::vector<std::pair<std::size_t, Outcome>> AwaitDecided(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_decidedLock);
        m_decidedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return m_decided.size() >= count; });
        return m_decided;
    }
    PlacesBeforeLogin& Places() { return m_places; }
    // Takes every place of an empty service from kBusy and up, each connection given its turn (its
    // fresh turn ends within a newcomer's wait), with room reserved for newcomers aside; whether
    // every one was free.
    bool FillWithTurnsGiven() {
        held.reserve(16);
        for (std::uint32_t i = 0; i < m_placesCount; ++i) {
            if (Connect(kBusy + i) != Outcome::Free)
                return false;
            held.back().Waiting();
        }
        return true;
    }

    // Reserved before newcomers go aside, so that a decision never moves the others.
    std::vector<PlacesBeforeLogin::Place> held = std::vector<PlacesBeforeLogin::Place>();
    std::vector<std::size_t> gaveWay;

private:
    std::mutex m_decidedLock;
    std::condition_variable m_decidedChanged;
    std::vector<std::pair<std::size_t, Outcome>> m_decided;  // guarded by m_decidedLock
    std::uint32_t m_placesCount = 0;
    PlacesBeforeLogin m_places;
};

TEST(PlacesBeforeLogin, AnAddressHoldsAtMostItsShareUntilItLogsIn) {
    Service service(8);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(service.Connect(kFirst), Outcome::Free) << i;
    EXPECT_EQ(service.Connect(kFirst), Outcome::AddressHoldsItsShare);
    EXPECT_EQ(service.Connect(kSecond), Outcome::Free) << "another address is not held back";
    service.held[0].LoggedIn();
    EXPECT_EQ(service.Places().CountHeld(kFirst), 3u);
    EXPECT_EQ(service.Connect(kFirst), Outcome::Free);
    PlacesBeforeLogin::Place moved = std::move(service.held.back());
    EXPECT_FALSE(service.held.back().IsHeld());
    EXPECT_EQ(service.Places().CountTaken(), 6u) << "a refused connection takes no place";
    service.held.clear();  // those connections ended
    EXPECT_EQ(service.Places().CountHeld(kFirst), 1u);
    EXPECT_EQ(service.Places().CountTaken(), 1u);
}

TEST(PlacesBeforeLogin, WhereAnyoneMayLogInTheShareHoldsAfterLogInToo) {
    Service service(4, true);
    ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
    ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
    service.held[0].LoggedIn();
    EXPECT_EQ(service.Connect(kFirst), Outcome::AddressHoldsItsShare);
}

TEST(PlacesBeforeLogin, HalfOfTheServicesPlacesIsAtLeastOne) {
    const struct { std::uint32_t places, most; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 4}, {32, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(PlacesBeforeLogin::HalfOf(c.places), c.most) << c.places;
}

TEST(PlacesBeforeLogin, APlaceMayOutliveItsService) {
    PlacesBeforeLogin::Place kept;
    {
        PlacesBeforeLogin places({1, 1, false});
        kept = std::move(places.Admit(kFirst, [] {}).place);
    }
    EXPECT_TRUE(kept.IsHeld());
    kept.Release();
    EXPECT_FALSE(kept.IsHeld());
}

// What each of two connections of a full service (0 and 1, from kFirst and kSecond, the first the
// older; its other two places held by transfers from kBusy) did, and which gives way to a
// newcomer: -1 for none (the newcomer is refused).
enum class Did {
    Nothing,               // connected and its session waits for it, kFreshTurnMs ago
    TurnJustNow,           // connected, and its session waits for it since a moment ago
    NotYetAnswered,        // connected, and its session has not yet waited for it
    Spoke,                 // sent a line; the session answered and waits again
    SpokeLongAgo,          // sent a line kMidLogInMs ago
    AwaitsAnswer,          // sent a line that the session is still answering (a held-back log-in)
    LoggedIn,              // logged in, transferring nothing, kFreshTurnMs ago
    LoggedInJustNow,       // logged in a moment ago
    AwaitsAnswerLoggedIn,  // logged in, and sent a line that the session is still answering
    Transfers,             // logged in and transferring
};

struct SCase {
    const char* name;
    bool anyoneMayLogIn;
    Did first;
    Did second;
    std::uint32_t newcomer;  // its address
    int givesWay;
};

const SCase kCases[] = {
    {"the one silent longest", false, Did::Nothing, Did::Nothing, kNewcomer, 0},
    {"not the one that spoke a moment ago", false, Did::Spoke, Did::Nothing, kNewcomer, 1},
    {"a line kMidLogInMs ago no longer counts", false, Did::SpokeLongAgo, Did::Spoke, kNewcomer, 0},
    {"never one being answered", false, Did::AwaitsAnswer, Did::Nothing, kNewcomer, 1},
    {"never one not yet waited for", false, Did::NotYetAnswered, Did::Nothing, kNewcomer, 1},
    {"never one given its turn a moment ago", false, Did::Nothing, Did::TurnJustNow, kFirst, -1},
    {"every place freshly taken", false, Did::TurnJustNow, Did::TurnJustNow, kNewcomer, -1},
    {"both in the middle of their log-in", false, Did::Spoke, Did::AwaitsAnswer, kNewcomer, -1},
    {"never one logged in", false, Did::LoggedIn, Did::LoggedIn, kNewcomer, -1},
    {"not logged in before logged in", true, Did::LoggedIn, Did::Nothing, kNewcomer, 1},
    {"failing that the most idle", true, Did::LoggedIn, Did::LoggedIn, kNewcomer, 0},
    {"never one that logged in a moment ago", true, Did::LoggedIn, Did::LoggedInJustNow, kFirst, -1},
    {"never one logged in being answered", true, Did::LoggedIn, Did::AwaitsAnswerLoggedIn, kFirst, -1},
    {"never one transferring", true, Did::Transfers, Did::LoggedIn, kNewcomer, 1},
    {"never one of its own address", false, Did::Nothing, Did::Nothing, kFirst, 1},
    {"never one of its own address, logged in", true, Did::LoggedIn, Did::LoggedIn, kFirst, 1},
    {"nobody left for its address", false, Did::Nothing, Did::Spoke, kFirst, -1},
};

// Runs what the connection did since its admission.
void Do(Did did, PlacesBeforeLogin::Place& place) {
    switch (did) {
    case Did::NotYetAnswered:
    case Did::TurnJustNow:  // later
        return;             // as it was admitted
    case Did::Nothing:
    case Did::LoggedInJustNow:  // logs in later
        return place.Waiting();
    case Did::Spoke:
    case Did::SpokeLongAgo:
        place.Heard();
        return place.Waiting();
    case Did::AwaitsAnswer:
        return place.Heard();
    case Did::LoggedIn:
        place.Waiting();
        return place.LoggedIn();
    case Did::AwaitsAnswerLoggedIn:
        place.Waiting();
        place.LoggedIn();
        return place.Heard();
    case Did::Transfers:
        place.Waiting();
        place.LoggedIn();
        return place.Transferring(true);
    }
}

TEST(PlacesBeforeLogin, AFullServiceGivesANewcomerThePlaceThatServesNobodyElseRefusesIt) {
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ScopedClock installed(clock);
        Service service(4, c.anyoneMayLogIn);
        const Did did[] = {c.first, c.second, Did::Transfers, Did::Transfers};
        const std::uint32_t from[] = {kFirst, kSecond, kBusy, kBusy};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(service.Connect(from[i]), Outcome::Free);
            clock.Advance(10);
        }
        // Each did its part 10 ms after the one before, and kFreshTurnMs later those given their
        // turn just now had it; with SpokeLongAgo, the first's line is kMidLogInMs old when the
        // newcomer comes, the second's 10 ms younger.
        for (std::size_t i = 0; i < 4; ++i) {
            Do(did[i], service.held[i]);
            clock.Advance(10);
        }
        clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
        for (std::size_t i = 0; i < 2; ++i) {
            if (did[i] == Did::TurnJustNow)
                service.held[i].Waiting();
            if (did[i] == Did::LoggedInJustNow)
                service.held[i].LoggedIn();
        }
        clock.Advance(10);
        if (c.first == Did::SpokeLongAgo)
            clock.Advance(PlacesBeforeLogin::kMidLogInMs - PlacesBeforeLogin::kFreshTurnMs - 50);
        const Outcome outcome = service.Connect(c.newcomer);
        if (c.givesWay < 0) {
            EXPECT_EQ(outcome, Outcome::Full);
            EXPECT_TRUE(service.gaveWay.empty());
            EXPECT_EQ(service.Places().CountTaken(), 4u);
            continue;
        }
        EXPECT_EQ(outcome, Outcome::Displaced);
        EXPECT_EQ(service.gaveWay, std::vector<std::size_t>{static_cast<std::size_t>(c.givesWay)});
        EXPECT_EQ(service.Places().CountTaken(), 4u);
    }
}

TEST(PlacesBeforeLogin, AnAddressWhoseConnectionGaveWayMayDisplaceAtOnce) {
    FakeClock clock;
    ScopedClock installed(clock);
    Service service(2);
    for (const std::uint32_t address : {kFirst, kSecond}) {
        ASSERT_EQ(service.Connect(address), Outcome::Free);
        service.held.back().Waiting();
        clock.Advance(10);
    }
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
    ASSERT_EQ(service.Connect(kNewcomer), Outcome::Displaced);
    service.held.back().Waiting();
    EXPECT_EQ(service.Connect(kFirst), Outcome::Displaced) << "nothing is held against the address that gave way";
    EXPECT_EQ(service.gaveWay, (std::vector<std::size_t>{0, 1}));
}

// An attacker whose displaced connection comes back from a fresh address at once displaces its own
// silent connections one after another, until every place is freshly taken; then a newcomer is
// refused, and the legitimate connection that started it keeps its place.
TEST(PlacesBeforeLogin, AChainOfDisplacementsEndsOnceEveryPlaceIsFreshlyTaken) {
    FakeClock clock;
    ScopedClock installed(clock);
    Service service(4);
    std::uint32_t fresh = 0x0b000001;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(service.Connect(fresh++), Outcome::Free);
        service.held.back().Waiting();
    }
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
    ASSERT_EQ(service.Connect(kFirst), Outcome::Displaced);  // the legitimate client
    service.held.back().Waiting();
    std::size_t displaced = 1;
    while (service.Connect(fresh++) == Outcome::Displaced) {
        ASSERT_LE(++displaced, 4u) << "the chain never ends";
        service.held.back().Waiting();
        clock.Advance(1);
    }
    EXPECT_EQ(displaced, 4u) << "each silent connection of the attacker gave way once";
    EXPECT_EQ(service.gaveWay, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(PlacesBeforeLogin, APlaceWhoseConnectionGaveWayIsGoneAndItsSessionNamesHowItGivesWay) {
    FakeClock clock;
    ScopedClock installed(clock);
    Service service(1);
    ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
    bool sessionTold = false;
    service.held[0].GiveWayBy([&sessionTold] { sessionTold = true; });
    service.held[0].Waiting();
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
    ASSERT_EQ(service.Connect(kSecond), Outcome::Displaced);
    EXPECT_TRUE(sessionTold);
    EXPECT_TRUE(service.gaveWay.empty());
    service.held[0].Release();  // the displaced connection ends: it gives back nothing more
    EXPECT_EQ(service.Places().CountTaken(), 1u);
    service.held[1].LoggedIn();
    EXPECT_EQ(service.Connect(kNewcomer), Outcome::Full) << "nobody left who has not logged in";
}

// A newcomer that finds every place taken waits aside for the first to open within the service's
// wait, while Admit has returned to the accepting thread at once: a connection's fresh turn ends,
// or a place is given back; one that the service's stop ends is refused.
TEST(PlacesBeforeLogin, ANewcomerWaitsAsideForTheFirstPlaceThatOpensWithinTheServicesWait) {
    enum class Opens { FreshTurnEnds, PlaceGivenBack, ServiceStops };
    for (const Opens opens : {Opens::FreshTurnEnds, Opens::PlaceGivenBack, Opens::ServiceStops}) {
        SCOPED_TRACE(static_cast<int>(opens));
        testing_support::WatchedClock clock;
        ScopedClock installed(clock);
        Service service(2, false, PlacesBeforeLogin::kMostWaitMs);
        service.held.reserve(3);
        for (const std::uint32_t address : {kFirst, kSecond}) {
            ASSERT_EQ(service.Connect(address), Outcome::Free);
            service.held.back().Waiting();
            clock.Advance(10);
        }
        ASSERT_EQ(service.ConnectAside(kNewcomer), Outcome::Aside) << "Admit returns at once";
        ASSERT_TRUE(clock.AwaitWaiter()) << "the newcomer waits aside on the clock";
        EXPECT_EQ(service.Places().CountTaken(), 2u);
        if (opens == Opens::FreshTurnEnds)
            clock.Advance(PlacesBeforeLogin::kFreshTurnMs - 20);
        if (opens == Opens::PlaceGivenBack)
            service.held[1].Release();
        if (opens == Opens::ServiceStops)
            service.Places().StopWaiting();
        const Outcome expected[] = {Outcome::Displaced, Outcome::Free, Outcome::Full};
        const auto decided = service.AwaitDecided(1);
        ASSERT_EQ(decided.size(), 1u);
        EXPECT_EQ(decided[0].second, expected[static_cast<int>(opens)]);
        EXPECT_EQ(service.held[2].IsHeld(), opens != Opens::ServiceStops);
        EXPECT_EQ(service.gaveWay,
                  opens == Opens::FreshTurnEnds ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
    }
}

// Newcomers aside take the places that open address by address: the one whose address holds the
// fewest places first, then in the order they came; a newcomer behind them joins them even when a
// place is free.
TEST(PlacesBeforeLogin, NewcomersAsideTakeOpeningsFewestPlacesFirstThenInTheOrderTheyCame) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    Service service(4, false, PlacesBeforeLogin::kMostWaitMs);
    ASSERT_TRUE(service.FillWithTurnsGiven());
    ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside);   // 4
    ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside);   // 5
    ASSERT_EQ(service.ConnectAside(kSecond), Outcome::Aside);  // 6
    service.held[1].Release();
    auto decided = service.AwaitDecided(1);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0], std::make_pair(std::size_t{4}, Outcome::Free));
    service.held[3].Release();
    decided = service.AwaitDecided(2);
    ASSERT_EQ(decided.size(), 2u);
    EXPECT_EQ(decided[1], std::make_pair(std::size_t{6}, Outcome::Free)) << "its address held no place";
    service.held[0].Release();
    decided = service.AwaitDecided(3);
    ASSERT_EQ(decided.size(), 3u);
    EXPECT_EQ(decided[2], std::make_pair(std::size_t{5}, Outcome::Free));
    EXPECT_EQ(service.Places().CountTaken(), 4u);
}

// There are no more newcomers aside than the service's places, an address's share of them from
// one address: one beyond is refused at once, unless an address has two more aside than its own
// (addresses that reconnect at once fill the room): then the latest of that address is refused and
// the newcomer takes its room.
TEST(PlacesBeforeLogin, NewcomersAsideAreFewAndAnAddressWithFewAsideTakesTheRoomOfOneWithMany) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    Service service(4, false, PlacesBeforeLogin::kMostWaitMs);
    ASSERT_TRUE(service.FillWithTurnsGiven());
    ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside);  // 4
    ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside);  // 5
    EXPECT_EQ(service.ConnectAside(kFirst), Outcome::Full) << "its address's share of the room aside";
    ASSERT_EQ(service.ConnectAside(kSecond), Outcome::Aside);    // 7
    ASSERT_EQ(service.ConnectAside(kNewcomer), Outcome::Aside);  // 8: the room is full
    ASSERT_EQ(service.ConnectAside(kNewcomer + 1), Outcome::Aside) << "room taken from the address with two";
    auto decided = service.AwaitDecided(1);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0], std::make_pair(std::size_t{5}, Outcome::Full)) << "the latest of that address";
    EXPECT_EQ(service.ConnectAside(kNewcomer + 2), Outcome::Full) << "no address has two beyond its own";
    // The four aside wait on; once no place can open within their wait (every place logs in), each
    // is refused.
    for (std::size_t i = 0; i < 4; ++i)
        service.held[i].LoggedIn();
    decided = service.AwaitDecided(5);
    ASSERT_EQ(decided.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(decided[i].second, Outcome::Full);
    EXPECT_EQ(service.Places().CountTaken(), 4u);
}

// A newcomer from an address that holds its share waits aside for one of its own connections to
// log in (consoles started together on one PC), and is refused by its address's share when none
// does within the wait.
TEST(PlacesBeforeLogin, ANewcomerWhoseAddressHoldsItsShareWaitsAsideForOneOfItsOwnToLogIn) {
    for (const bool logsIn : {true, false}) {
        SCOPED_TRACE(logsIn);
        testing_support::WatchedClock clock;
        ScopedClock installed(clock);
        Service service(4, false, PlacesBeforeLogin::kMostWaitMs);
        service.held.reserve(3);
        ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
        ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
        service.held[1].Waiting();  // given its turn; the other awaits our answer
        ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside) << "two places free";
        ASSERT_TRUE(clock.AwaitWaiter());
        if (logsIn) {
            clock.Advance(PlacesBeforeLogin::kMostWaitMs);  // still awaiting our answer: it waits on
            service.held[0].LoggedIn();
        } else {
            service.held[0].Waiting();  // answered, its turn now, and no log-in
            clock.Advance(PlacesBeforeLogin::kMostWaitMs);
        }
        const auto decided = service.AwaitDecided(1);
        ASSERT_EQ(decided.size(), 1u);
        EXPECT_EQ(decided[0].second, logsIn ? Outcome::Free : Outcome::AddressHoldsItsShare);
        EXPECT_EQ(service.Places().CountTaken(), logsIn ? 3u : 2u);
    }
}

// Two people behind one address beside a stranger who holds the other place: the second waits
// aside for the first to log in, and from then on waits for a place as long as any newcomer; the
// place that opens goes to it before a stranger who came after it, since its colleague's place no
// longer counts against its address.
TEST(PlacesBeforeLogin, APersonWhoseColleagueLogsInWaitsItsWholeWaitForAPlaceAheadOfLaterStrangers) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    Service service(2, false, PlacesBeforeLogin::kMostWaitMs);
    service.held.reserve(4);
    ASSERT_EQ(service.Connect(kFirst), Outcome::Free);  // 0: the colleague, its password being checked
    service.held[0].Waiting();
    service.held[0].Heard();
    ASSERT_EQ(service.Connect(kSecond), Outcome::Free);       // 1: the stranger
    ASSERT_EQ(service.ConnectAside(kFirst), Outcome::Aside);  // 2: waits for its colleague
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(300);
    service.held[1].Waiting();  // the stranger's turn, which ends 300 ms after the second's first wait
    clock.Advance(400);
    ASSERT_EQ(service.ConnectAside(kNewcomer), Outcome::Aside);  // 3: another stranger
    // The colleague logs in 700 ms after the second came, and the stranger's turn ends 600 ms later.
    service.held[0].LoggedIn();
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs - 400);
    const auto decided = service.AwaitDecided(2);
    ASSERT_EQ(decided.size(), 2u);
    EXPECT_EQ(decided[0], std::make_pair(std::size_t{2}, Outcome::Displaced));
    EXPECT_EQ(decided[1], std::make_pair(std::size_t{3}, Outcome::Full));
    EXPECT_EQ(service.gaveWay, std::vector<std::size_t>{1});
}

// A service that stops refuses its newcomers aside whatever opened for them meanwhile: a place
// given back is not taken, and no connection whose turn has ended gives way. The thread of the
// places is held in the decision of another newcomer while the places open and the service stops,
// so that the stop comes first.
TEST(PlacesBeforeLogin, AServiceThatStopsRefusesItsNewcomersAsideWhateverOpened) {
    testing_support::WatchedClock clock;
    ScopedClock installed(clock);
    constexpr std::uint32_t kPlaces = 256;
    Service service(kPlaces, false, PlacesBeforeLogin::kMostWaitMs);
    service.held.reserve(2 * kPlaces);
    ASSERT_TRUE(service.FillWithTurnsGiven());
    std::mutex lock;
    std::condition_variable changed;
    bool deciding = false;
    PlacesBeforeLogin::Admission first;
    // Newcomers that wait aside while a decision is held, until the service has stopped and they
    // are refused at once; as many fit aside as the places, which outlast a slow stop.
    auto holdUntilStopped = [&](PlacesBeforeLogin::Admission decided) {
        first = std::move(decided);
        {
            std::lock_guard<std::mutex> guard(lock);
            deciding = true;
        }
        changed.notify_all();
        for (std::uint32_t probe = 0x0b000001; probe < 0x0b000001 + kPlaces - 2; ++probe) {
            if (service.Places()
                    .Admit(
                        probe, [] {}, [](PlacesBeforeLogin::Admission) {})
                    .outcome != Outcome::Aside)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    ASSERT_EQ(service.Places()
                  .Admit(
                      kFirst, [] {}, holdUntilStopped)
                  .outcome,
              Outcome::Aside);
    const std::size_t second = service.held.size();
    ASSERT_EQ(service.ConnectAside(kSecond), Outcome::Aside);
    service.held[0].Release();
    {
        std::unique_lock<std::mutex> wait(lock);
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(10), [&] { return deciding; }));
    }
    EXPECT_EQ(first.outcome, Outcome::Free);
    // Every connection's fresh turn ends, and the second's wait with it; then one more place opens.
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
    service.held[1].Release();
    service.Places().StopWaiting();
    const auto decided = service.AwaitDecided(1);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0], std::make_pair(second, Outcome::Full));
    EXPECT_FALSE(service.held[second].IsHeld());
    EXPECT_TRUE(service.gaveWay.empty());
    EXPECT_EQ(service.Places().CountTaken(), kPlaces - 1);
}

TEST(PlacesBeforeLogin, ANewcomerIsRefusedAtOnceWhenNoPlaceOpensWithinTheServicesWait) {
    FakeClock clock;
    ScopedClock installed(clock);
    Service service(2, false, PlacesBeforeLogin::kMostWaitMs);
    // One in the middle of its log-in, one logged in: neither opens within the wait.
    ASSERT_EQ(service.Connect(kFirst), Outcome::Free);
    service.held[0].Waiting();
    service.held[0].Heard();
    service.held[0].Waiting();
    ASSERT_EQ(service.Connect(kSecond), Outcome::Free);
    service.held[1].Waiting();
    service.held[1].LoggedIn();
    clock.Advance(PlacesBeforeLogin::kFreshTurnMs);
    EXPECT_EQ(service.Connect(kNewcomer), Outcome::Full);
}

}  // namespace
}  // namespace platform
