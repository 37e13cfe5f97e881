// Tests of the place where requests wait for their hubs to be learned: its two places, their
// bounds overall and per hub (the hub that holds most gives way), a hub being learned that keeps
// its place whatever hubs not heard send, the order of review and the end of each request's wait.
#include "objects/services/RequestsAside.h"

#include "foundation/Message.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Place = CRequestsAside::Place;

const uint32_t kNumberTag = MakeTag("NUMB");

constexpr uint32_t kHubAddress = 0x7F000001;

CMessage Numbered(int32_t number, uint32_t from = kHubAddress) {
    CMessage request(16, 16);
    request.SetInt(kNumberTag, number);
    request.SetReplyHeader(from, 4000, 3, 77);
    return request;
}

// Adds the numbered request of the host from the address; the numbers of the requests that gave
// way.
std::vector<int32_t> Add(CRequestsAside& aside, uint32_t hostId, int32_t number, Place place,
                         const CRequestsAside::IsLearning& isLearning = nullptr, uint32_t from = kHubAddress) {
    std::vector<int32_t> gaveWay;
    for (const std::unique_ptr<CMessage>& request : aside.Add(hostId, Numbered(number, from), place, isLearning))
        gaveWay.push_back(request->GetInt(kNumberTag));
    return gaveWay;
}

// The (host, number) of every waiting request, oldest first; each is kept.
std::vector<std::pair<uint32_t, int32_t>> Waiting(CRequestsAside& aside) {
    std::vector<std::pair<uint32_t, int32_t>> waiting;
    aside.Review([&waiting](CMessage& request, uint32_t hostId, bool) {
        waiting.emplace_back(hostId, request.GetInt(kNumberTag));
        return CRequestsAside::Outcome::Keep;
    });
    return waiting;
}

class RequestsAsidePlaceTest : public ::testing::TestWithParam<Place> {};

TEST_P(RequestsAsidePlaceTest, AHubsOldestRequestGivesWayToItsNewestBeyondItsShare) {
    CRequestsAside aside;
    for (int32_t number = 1; number <= static_cast<int32_t>(CRequestsAside::kMaxPerHost); ++number)
        EXPECT_TRUE(Add(aside, 0xA, number, GetParam()).empty());
    EXPECT_TRUE(Add(aside, 0xB, 100, GetParam()).empty()) << "another hub has a share of its own";
    const CRequestsAside::Requests gaveWay = aside.Add(0xA, Numbered(9), GetParam(), nullptr);
    ASSERT_EQ(gaveWay.size(), 1u);
    EXPECT_EQ(gaveWay[0]->GetInt(kNumberTag), 1);
    EXPECT_EQ(gaveWay[0]->GetReplyDword(), 77u) << "a request that gives way is refused with its reply header";
    EXPECT_EQ(Waiting(aside),
              (std::vector<std::pair<uint32_t, int32_t>>{{0xA, 2}, {0xA, 3}, {0xA, 4}, {0xB, 100}, {0xA, 9}}));
    EXPECT_EQ(aside.GetCount(), CRequestsAside::kMaxPerHost + 1);
}

// A full place: the hub that holds most of it gives way, its oldest request; of hubs that hold
// equally many, the one whose request is oldest, so that with one request each the oldest of all.
TEST_P(RequestsAsidePlaceTest, InAFullPlaceTheHubThatHoldsMostGivesWay) {
    CRequestsAside aside;
    const size_t places = CRequestsAside::MaxRequestsIn(GetParam());
    for (uint32_t host = 1; host <= places; ++host)
        EXPECT_TRUE(Add(aside, host, static_cast<int32_t>(host), GetParam()).empty());
    EXPECT_EQ(Add(aside, 0xFFFF, 0, GetParam()), std::vector<int32_t>{1});
    EXPECT_TRUE(aside.Holds(0xFFFF));
    EXPECT_FALSE(aside.Holds(1));
    EXPECT_EQ(Add(aside, 0xFFFF, -1, GetParam()), std::vector<int32_t>{2}) << "one each: the oldest of all";
    EXPECT_EQ(Add(aside, 0xEEEE, -2, GetParam()), std::vector<int32_t>{0}) << "the hub that holds two";
    EXPECT_EQ(aside.CountIn(GetParam()), places);
}

// A flood from strangers: the ids it uses (0: a fresh one each request) and the addresses it
// sends from in turn.
struct StrangersFlood {
    uint32_t ids;
    uint32_t addresses;
};

// A flood that pushes out only its own: from one address under a fresh host id each request, or
// under a few in turn; from as many addresses as ids, one request each in turn, or under fresh
// ids, while fewer addresses than places send. The first request of a hub at another address
// stays however long the flood, and of flooding addresses the one that holds more gives way.
TEST_P(RequestsAsidePlaceTest, AFloodPushesOutOnlyItsOwnWhileFewerAddressesThanPlacesSend) {
    constexpr uint32_t kStrangers = 0x7F050000;
    constexpr uint32_t kOtherStranger = 0x7F000003;
    const size_t places = CRequestsAside::MaxRequestsIn(GetParam());
    const StrangersFlood floods[] = {{0, 1}, {16, 1}, {200, 1}, {16, 16}, {0, 40}, {40, 40}, {1000, 1000}};
    for (const StrangersFlood& flood : floods) {
        if (flood.addresses >= places)
            continue;
        CRequestsAside aside;
        EXPECT_TRUE(Add(aside, 0xA, -1, GetParam()).empty());
        for (int32_t number = 0; number < 10000; ++number) {
            const auto request = static_cast<uint32_t>(number);
            const uint32_t hostId = 0xB0000 + (flood.ids == 0 ? request : request % flood.ids);
            const uint32_t from = kStrangers + 1 + request % flood.addresses;
            for (const int32_t gone : Add(aside, hostId, number, GetParam(), nullptr, from))
                EXPECT_NE(gone, -1) << flood.ids << " ids on " << flood.addresses << ", request " << number;
        }
        EXPECT_EQ(Waiting(aside).front(), (std::pair<uint32_t, int32_t>{0xA, -1}))
            << flood.ids << " ids on " << flood.addresses;
        // Each of the flood's hubs holds its share at most.
        const size_t held = flood.ids == 0 ? places : std::min(places, 1 + flood.ids * CRequestsAside::kMaxPerHost);
        EXPECT_EQ(aside.CountIn(GetParam()), held);
        const std::vector<int32_t> gone = Add(aside, 0xC0000, 0, GetParam(), nullptr, kOtherStranger);
        ASSERT_EQ(gone.size(), held == places ? 1u : 0u);
        EXPECT_TRUE(gone.empty() || gone[0] > 0) << "an address that holds more gives way";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RequestsAsidePlaceTest, ::testing::Values(Place::Learning, Place::Unheard),
                         [](const ::testing::TestParamInfo<Place>& info) {
                             return info.param == Place::Learning ? "Learning" : "Unheard";
                         });

// Requests of hubs not heard, from many host ids and one that sends request after request, never
// take the place of a hub being learned; in the learning place, a hub that sends request after
// request pushes out only its own.
TEST(RequestsAsideTest, AHubBeingLearnedKeepsItsPlaceWhateverOthersSend) {
    CRequestsAside aside;
    EXPECT_TRUE(Add(aside, 0xA, 1, Place::Learning).empty());
    for (int32_t number = 0; number < 5000; ++number) {
        const auto stranger = static_cast<uint32_t>(number) % 1000;
        static_cast<void>(Add(aside, 0xB000 + stranger, number, Place::Unheard, nullptr, 0x7F050001 + stranger));
        static_cast<void>(Add(aside, 0xC, number, Place::Unheard));
        static_cast<void>(Add(aside, 0xD, number, Place::Learning));
    }
    EXPECT_EQ(aside.CountIn(Place::Unheard), CRequestsAside::kMaxUnheard);
    EXPECT_EQ(aside.CountIn(Place::Learning), 1 + CRequestsAside::kMaxPerHost);
    EXPECT_EQ(Waiting(aside).front(), (std::pair<uint32_t, int32_t>{0xA, 1}));
}

// A hub whose request came before its advertisement was read waits as not heard; when that
// request is about to give way and the hub is being learned by now, its requests move to the
// learning place in their order, which makes room; a hub that is not gives way.
TEST(RequestsAsideTest, ARequestAboutToGiveWayWhoseHubIsBeingLearnedMovesToTheLearningPlace) {
    CRequestsAside aside;
    EXPECT_TRUE(Add(aside, 0xA, 1, Place::Unheard).empty());
    EXPECT_TRUE(Add(aside, 0xA, 2, Place::Unheard).empty());
    for (uint32_t host = 0x101; host <= 0x100 + CRequestsAside::kMaxUnheard - 2; ++host)
        EXPECT_TRUE(Add(aside, host, static_cast<int32_t>(host), Place::Unheard).empty());
    std::vector<uint32_t> asked;
    const auto isLearning = [&asked](const CMessage&, uint32_t hostId) {
        asked.push_back(hostId);
        return hostId == 0xA;
    };
    EXPECT_TRUE(Add(aside, 0xFFFF, 0, Place::Unheard, isLearning).empty());
    EXPECT_EQ(aside.CountIn(Place::Learning), 2u);
    EXPECT_TRUE(Add(aside, 0xEEEE, 0, Place::Unheard, isLearning).empty());
    EXPECT_EQ(Add(aside, 0xDDDD, 0, Place::Unheard, isLearning), std::vector<int32_t>{0x101});
    EXPECT_EQ(asked, (std::vector<uint32_t>{0xA, 0x101}));
    EXPECT_EQ(aside.CountIn(Place::Unheard), CRequestsAside::kMaxUnheard);
    const std::vector<std::pair<uint32_t, int32_t>> waiting = Waiting(aside);
    EXPECT_EQ(std::vector(waiting.begin(), waiting.begin() + 2),
              (std::vector<std::pair<uint32_t, int32_t>>{{0xA, 1}, {0xA, 2}}));
}

// Large requests of hubs not heard fill their place by their size on the wire before their number.
TEST(RequestsAsideTest, ThePlaceOfHubsNotHeardHoldsABoundedNumberOfBytes) {
    CRequestsAside aside;
    size_t size = 0;
    for (uint32_t host = 1; host <= 100; ++host) {
        CMessage large = Numbered(static_cast<int32_t>(host), 0x7F050000 + host);
        ASSERT_TRUE(large.SetString(MakeTag("FILL"), std::string(8000, 'x').c_str()));
        size = large.GetWireSize();
        static_cast<void>(aside.Add(host, large, Place::Unheard, nullptr));
    }
    EXPECT_LE(aside.CountIn(Place::Unheard) * size, CRequestsAside::kMaxUnheardBytes);
    EXPECT_GT((aside.CountIn(Place::Unheard) + 1) * size, CRequestsAside::kMaxUnheardBytes);
    EXPECT_EQ(Waiting(aside).back().second, 100) << "the newest kept";
}

// A request waits kWaitMs at most, counted from its own arrival; what the judge is done with
// leaves, in any position.
TEST(RequestsAsideTest, EachRequestsWaitEndsOnItsOwnAndAJudgedRequestLeaves) {
    platform::FakeClock clock;
    const platform::ScopedClock useClock(clock);
    CRequestsAside aside;
    EXPECT_TRUE(Add(aside, 0xA, 1, Place::Learning).empty());
    clock.Advance(10);
    EXPECT_TRUE(Add(aside, 0xB, 2, Place::Unheard).empty());
    EXPECT_TRUE(Add(aside, 0xC, 3, Place::Learning).empty());
    clock.Advance(CRequestsAside::kWaitMs - 10);
    std::vector<std::pair<int32_t, bool>> seen;
    aside.Review([&seen](CMessage& request, uint32_t hostId, bool expired) {
        seen.emplace_back(request.GetInt(kNumberTag), expired);
        return hostId == 0xB ? CRequestsAside::Outcome::Done : CRequestsAside::Outcome::Keep;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, false}, {3, false}}));
    EXPECT_EQ(Waiting(aside), (std::vector<std::pair<uint32_t, int32_t>>{{0xA, 1}, {0xC, 3}}));
    EXPECT_FALSE(aside.Holds(0xB));
    EXPECT_FALSE(aside.IsEmpty());
}

// A look at the learning place hands over, of the requests of hubs not heard, only those whose
// wait has run out and those of a hub that also waits in the learning place, in their order.
TEST(RequestsAsideTest, ALookAtTheLearningPlacePassesOverHubsNotHeardThatWaitOnlyThere) {
    platform::FakeClock clock;
    const platform::ScopedClock useClock(clock);
    CRequestsAside aside;
    EXPECT_TRUE(Add(aside, 0xA, 1, Place::Unheard).empty());
    clock.Advance(CRequestsAside::kWaitMs - 10);
    EXPECT_TRUE(Add(aside, 0xB, 2, Place::Unheard).empty());
    EXPECT_TRUE(Add(aside, 0xC, 3, Place::Unheard).empty());
    EXPECT_TRUE(Add(aside, 0xC, 4, Place::Learning).empty());
    clock.Advance(10);
    std::vector<int32_t> seen;
    const auto keep = [&seen](CMessage& request, uint32_t, bool) {
        seen.push_back(request.GetInt(kNumberTag));
        return CRequestsAside::Outcome::Keep;
    };
    aside.Review(keep, CRequestsAside::Looking::AtLearning);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 4}));
    seen.clear();
    aside.Review(keep, CRequestsAside::Looking::AtAll);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
}

}  // namespace
