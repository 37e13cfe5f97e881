// Tests of the place where requests wait for their hubs to be learned: its bounds overall and per
// hub (the oldest gives way), the order of review and the end of each request's wait.
#include "objects/services/RequestsAside.h"

#include "foundation/Message.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

const uint32_t kNumberTag = MakeTag("NUMB");

CMessage Numbered(int32_t number) {
    CMessage request(16, 16);
    request.SetInt(kNumberTag, number);
    request.SetReplyHeader(0x7F000001, 4000, 3, 77);
    return request;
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

TEST(RequestsAsideTest, AHubsOldestRequestGivesWayToItsNewestBeyondItsShare) {
    CRequestsAside aside;
    for (int32_t number = 1; number <= static_cast<int32_t>(CRequestsAside::kMaxPerHost); ++number)
        EXPECT_EQ(aside.Add(0xA, Numbered(number)), nullptr);
    EXPECT_EQ(aside.Add(0xB, Numbered(100)), nullptr) << "another hub has a share of its own";
    const std::unique_ptr<CMessage> gaveWay = aside.Add(0xA, Numbered(9));
    ASSERT_NE(gaveWay, nullptr);
    EXPECT_EQ(gaveWay->GetInt(kNumberTag), 1);
    EXPECT_EQ(gaveWay->GetReplyDword(), 77u) << "a request that gives way is refused with its reply header";
    EXPECT_EQ(Waiting(aside),
              (std::vector<std::pair<uint32_t, int32_t>>{{0xA, 2}, {0xA, 3}, {0xA, 4}, {0xB, 100}, {0xA, 9}}));
    EXPECT_EQ(aside.GetCount(), CRequestsAside::kMaxPerHost + 1);
}

TEST(RequestsAsideTest, TheOldestRequestOfAllGivesWayWhenThePlaceIsFull) {
    CRequestsAside aside;
    for (uint32_t host = 1; host <= CRequestsAside::kMaxRequests; ++host)
        EXPECT_EQ(aside.Add(host, Numbered(static_cast<int32_t>(host))), nullptr);
    const std::unique_ptr<CMessage> gaveWay = aside.Add(0xFFFF, Numbered(0));
    ASSERT_NE(gaveWay, nullptr);
    EXPECT_EQ(gaveWay->GetInt(kNumberTag), 1);
    EXPECT_EQ(aside.GetCount(), CRequestsAside::kMaxRequests);
    EXPECT_TRUE(aside.Holds(0xFFFF));
    EXPECT_FALSE(aside.Holds(1));
}

// A request waits kWaitMs at most, counted from its own arrival; what the judge is done with
// leaves, in any position.
TEST(RequestsAsideTest, EachRequestsWaitEndsOnItsOwnAndAJudgedRequestLeaves) {
    platform::FakeClock clock;
    const platform::ScopedClock useClock(clock);
    CRequestsAside aside;
    EXPECT_EQ(aside.Add(0xA, Numbered(1)), nullptr);
    clock.Advance(10);
    EXPECT_EQ(aside.Add(0xB, Numbered(2)), nullptr);
    EXPECT_EQ(aside.Add(0xC, Numbered(3)), nullptr);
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

}  // namespace
