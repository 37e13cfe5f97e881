// Places before log-in per address: one address is held to its most, others are not, and a
// place comes back when its connection logs in or ends; when every place is taken, the oldest
// connection that has not logged in gives way, and its address cannot push back in by displacing.
#include "platform/PlacesBeforeLogin.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kGuesser = 0x0a000001;
constexpr std::uint32_t kOther = 0x0a000002;
constexpr std::uint32_t kLegitimate = 0x0a000003;

TEST(PlacesBeforeLogin, AnAddressHoldsAtMostItsShareUntilAPlaceComesBack) {
    PlacesBeforeLogin places(PlacesBeforeLogin::HalfOf(8));
    std::vector<PlacesBeforeLogin::Place> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(places.Take(kGuesser));
        ASSERT_TRUE(held.back().IsHeld()) << i;
    }
    EXPECT_FALSE(places.Take(kGuesser).IsHeld());
    EXPECT_TRUE(places.Take(kOther).IsHeld()) << "another address is not held back";
    EXPECT_EQ(places.CountHeld(kOther), 0u) << "a refused or dropped place is not counted";
    held.front().Release();  // logged in
    EXPECT_EQ(places.CountHeld(kGuesser), 3u);
    PlacesBeforeLogin::Place again = places.Take(kGuesser);
    EXPECT_TRUE(again.IsHeld());
    PlacesBeforeLogin::Place moved = std::move(again);
    EXPECT_FALSE(again.IsHeld());
    EXPECT_EQ(places.CountHeld(kGuesser), 4u);
    held.clear();  // those connections ended
    EXPECT_EQ(places.CountHeld(kGuesser), 1u);
}

TEST(PlacesBeforeLogin, HalfOfTheServicesPlacesIsAtLeastOne) {
    const struct {
        std::uint32_t places, most;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 4}, {32, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(PlacesBeforeLogin::HalfOf(c.places), c.most) << c.places;
}

TEST(PlacesBeforeLogin, APlaceMayOutliveItsService) {
    PlacesBeforeLogin::Place kept;
    {
        PlacesBeforeLogin places(1);
        kept = places.Take(kGuesser);
    }
    EXPECT_TRUE(kept.IsHeld());
    kept.Release();
    EXPECT_FALSE(kept.IsHeld());
}

TEST(PlacesBeforeLogin, ANewConnectionDisplacesTheOldestThatHasNotLoggedIn) {
    FakeClock clock;
    ScopedClock installed(clock);
    PlacesBeforeLogin places(PlacesBeforeLogin::HalfOf(4));
    std::vector<std::uint32_t> gaveWay;  // the places by the order they were taken
    std::vector<PlacesBeforeLogin::Place> held;
    const PlacesBeforeLogin::Place none;  // of a connection that needs no log-in
    const auto take = [&](std::uint32_t address) {
        const std::uint32_t number = static_cast<std::uint32_t>(held.size());
        held.push_back(places.TakeDisplaceable(address, [&gaveWay, number] { gaveWay.push_back(number); }));
        return held.back().IsHeld();
    };
    ASSERT_TRUE(take(kGuesser) && take(kOther) && take(kGuesser) && take(kOther));
    held[0].Release();  // logged in: no longer displaceable
    ASSERT_TRUE(take(kGuesser));

    ASSERT_TRUE(take(kLegitimate));
    EXPECT_TRUE(places.DisplaceOldestFor(kLegitimate, none));
    EXPECT_EQ(gaveWay, std::vector<std::uint32_t>{1});
    held[1].Release();  // that connection ended
    // Its address reopens: it has a place again, but displaces nobody, for a minute.
    ASSERT_TRUE(take(kOther));
    EXPECT_FALSE(places.DisplaceOldestFor(kOther, none));
    held.back().Release();
    EXPECT_TRUE(places.DisplaceOldestFor(kLegitimate, none));
    EXPECT_EQ(gaveWay, (std::vector<std::uint32_t>{1, 2}));
    clock.Advance(PlacesBeforeLogin::kBarMs);
    EXPECT_TRUE(places.DisplaceOldestFor(kOther, none)) << "the bar lasts a minute";
    EXPECT_EQ(gaveWay, (std::vector<std::uint32_t>{1, 2, 3}));
    held[4].Release();
    EXPECT_FALSE(places.DisplaceOldestFor(kLegitimate, held[5])) << "a new connection never displaces itself";
    held[5].Release();
    EXPECT_FALSE(places.DisplaceOldestFor(kLegitimate, none)) << "nobody left who has not logged in";
    EXPECT_EQ(gaveWay.size(), 3u);
}

}  // namespace
}  // namespace platform
