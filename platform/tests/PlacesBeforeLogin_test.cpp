// Places before log-in per address: one address is held to its most, others are not, and a
// place comes back when its connection logs in or ends.
#include "platform/PlacesBeforeLogin.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kGuesser = 0x0a000001;
constexpr std::uint32_t kOther = 0x0a000002;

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

}  // namespace
}  // namespace platform
