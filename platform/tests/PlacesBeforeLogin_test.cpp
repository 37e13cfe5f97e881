// The places of a service: one address is held to its share until it logs in (after it too where
// anyone may log in), a place comes back when its connection ends; when every place is taken, the
// oldest connection not logged in of the address holding most gives way (where anyone may log in,
// failing that, the most idle one), and its address cannot push back in by displacing.
#include "platform/PlacesBeforeLogin.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kGuesser = 0x0a000001;
constexpr std::uint32_t kOther = 0x0a000002;
constexpr std::uint32_t kLegitimate = 0x0a000003;
constexpr std::uint32_t kFourth = 0x0a000004;

using Outcome = PlacesBeforeLogin::Outcome;

// A service's places and the connections it admitted, in order, with those that gave way.
class Service {
public:
    explicit Service(std::uint32_t places, bool anyoneMayLogIn = false)
        : m_places({places, PlacesBeforeLogin::HalfOf(places), anyoneMayLogIn}) {}

    Outcome Connect(std::uint32_t address) {
        const std::size_t number = held.size();
        PlacesBeforeLogin::Admission admission = m_places.Admit(address, [this, number] { gaveWay.push_back(number); });
        held.push_back(std::move(admission.place));
        return admission.outcome;
    }
    PlacesBeforeLogin& Places() { return m_places; }

    std::vector<PlacesBeforeLogin::Place> held;
    std::vector<std::size_t> gaveWay;

private:
    PlacesBeforeLogin m_places;
};

TEST(PlacesBeforeLogin, AnAddressHoldsAtMostItsShareUntilItLogsIn) {
    Service service(8);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(service.Connect(kGuesser), Outcome::Free) << i;
    EXPECT_EQ(service.Connect(kGuesser), Outcome::AddressHoldsItsShare);
    EXPECT_EQ(service.Connect(kOther), Outcome::Free) << "another address is not held back";
    service.held[0].LoggedIn();
    EXPECT_EQ(service.Places().CountHeld(kGuesser), 3u);
    EXPECT_EQ(service.Connect(kGuesser), Outcome::Free);
    PlacesBeforeLogin::Place moved = std::move(service.held.back());
    EXPECT_FALSE(service.held.back().IsHeld());
    EXPECT_EQ(service.Places().CountTaken(), 6u) << "a refused connection takes no place";
    service.held.clear();  // those connections ended
    EXPECT_EQ(service.Places().CountHeld(kGuesser), 1u);
    EXPECT_EQ(service.Places().CountTaken(), 1u);
}

TEST(PlacesBeforeLogin, WhereAnyoneMayLogInTheShareHoldsAfterLogInToo) {
    Service service(4, true);
    ASSERT_EQ(service.Connect(kGuesser), Outcome::Free);
    ASSERT_EQ(service.Connect(kGuesser), Outcome::Free);
    service.held[0].LoggedIn();
    EXPECT_EQ(service.Connect(kGuesser), Outcome::AddressHoldsItsShare);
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
        kept = std::move(places.Admit(kGuesser, [] {}).place);
    }
    EXPECT_TRUE(kept.IsHeld());
    kept.Release();
    EXPECT_FALSE(kept.IsHeld());
}

TEST(PlacesBeforeLogin, TheOldestNotLoggedInOfTheAddressHoldingMostGivesWay) {
    FakeClock clock;
    ScopedClock installed(clock);
    Service service(6);
    // The guesser (0, 2) and the other (1, 5) hold two each, the legitimate client (3) one, and 4 logged in.
    for (const std::uint32_t address : {kGuesser, kOther, kGuesser, kLegitimate, kFourth, kOther})
        ASSERT_EQ(service.Connect(address), Outcome::Free);
    service.held[4].LoggedIn();
    EXPECT_EQ(service.Connect(kFourth), Outcome::Displaced);
    EXPECT_EQ(service.gaveWay, std::vector<std::size_t>{0}) << "with two each, the oldest of them";
    EXPECT_EQ(service.Connect(kFourth), Outcome::Displaced);
    EXPECT_EQ(service.gaveWay, (std::vector<std::size_t>{0, 1})) << "the other holds most now";
    // The displaced addresses may take a free place, but displace nobody for a minute.
    service.held[7].Release();
    EXPECT_EQ(service.Connect(kOther), Outcome::Free);
    EXPECT_EQ(service.Connect(kOther), Outcome::Full);
    EXPECT_EQ(service.Connect(kGuesser), Outcome::Full);
    clock.Advance(PlacesBeforeLogin::kBarMs);
    EXPECT_EQ(service.Connect(kGuesser), Outcome::Displaced) << "the bar lasts a minute";
    EXPECT_EQ(service.gaveWay, (std::vector<std::size_t>{0, 1, 5}));
    EXPECT_EQ(service.Places().CountTaken(), 6u);
}

TEST(PlacesBeforeLogin, OnlyWhereAnyoneMayLogInDoesTheMostIdleLoggedInGiveWay) {
    for (const bool anyoneMayLogIn : {false, true}) {
        SCOPED_TRACE(anyoneMayLogIn ? "anyone may log in" : "a log-in proves something");
        FakeClock clock;
        ScopedClock installed(clock);
        Service service(4, anyoneMayLogIn);
        for (const std::uint32_t address : {kGuesser, kOther, kGuesser, kOther}) {
            ASSERT_EQ(service.Connect(address), Outcome::Free);
            service.held.back().LoggedIn();
            clock.Advance(10);
        }
        service.held[0].Transferring(true);   // busy: never idle
        service.held[1].Transferring(false);  // moved data just now
        if (!anyoneMayLogIn) {
            EXPECT_EQ(service.Connect(kLegitimate), Outcome::Full);
            continue;
        }
        EXPECT_EQ(service.Connect(kLegitimate), Outcome::Displaced);
        EXPECT_EQ(service.gaveWay, std::vector<std::size_t>{2});
        // A connection that has not logged in gives way before any that has.
        EXPECT_EQ(service.Connect(kFourth), Outcome::Displaced);
        EXPECT_EQ(service.gaveWay, (std::vector<std::size_t>{2, 4}));
    }
}

TEST(PlacesBeforeLogin, APlaceWhoseConnectionGaveWayIsGoneAndItsSessionNamesHowItGivesWay) {
    Service service(1);
    ASSERT_EQ(service.Connect(kGuesser), Outcome::Free);
    bool sessionTold = false;
    service.held[0].GiveWayBy([&sessionTold] { sessionTold = true; });
    ASSERT_EQ(service.Connect(kOther), Outcome::Displaced);
    EXPECT_TRUE(sessionTold);
    EXPECT_TRUE(service.gaveWay.empty());
    service.held[0].Release();  // the displaced connection ends: it gives back nothing more
    EXPECT_EQ(service.Places().CountTaken(), 1u);
    service.held[1].LoggedIn();
    EXPECT_EQ(service.Connect(kLegitimate), Outcome::Full) << "nobody left who has not logged in";
}

}  // namespace
}  // namespace platform
