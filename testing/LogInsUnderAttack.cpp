// The trials of a service's honest users beside an attacker that holds every place.
#include "testing/LogInsUnderAttack.h"

#include "testing/BoundedWait.h"
#include "testing/PlaceHolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

namespace testing_support {

namespace {

// The attacker's first addresses, 127.0.1.1 and up, and its fresh ones, 127.1.0.1 and up.
constexpr uint32_t kHoldingFrom = 0x7F000101;
constexpr uint32_t kFreshFrom = 0x7F010001;
// The legitimate client's address and the one the honest pair shares.
constexpr uint32_t kLegitimate = 0x7F0000C8;
constexpr uint32_t kSharedByThePair = 0x7F0000C9;
constexpr std::chrono::milliseconds kPairPace{1000};
// How long each of the pair keeps its session: it hangs up a quarter of a second before it logs in
// again, and is logged in while the other logs in.
constexpr std::chrono::milliseconds kPairHold{750};

// Every place, spread over that many addresses: one slot per place, the addresses in turn.
SHoldingPlan EveryPlaceFrom(const SServiceUnderAttack& service, uint32_t addresses) {
    SHoldingPlan plan;
    plan.port = service.port;
    for (uint32_t place = 0; place < service.places; ++place)
        plan.addresses.push_back(kHoldingFrom + place % addresses);
    plan.each = 1;
    plan.freshFrom = kFreshFrom;
    plan.refusal = service.refusal;
    return plan;
}

// Whether the attack holds every place within BecomesTrue's bound.
bool EveryPlaceHeld(const SServiceUnderAttack& service, const PlaceHolders& attack) {
    if (!service.placesTaken)
        return BecomesTrue([&] { return attack.Held() >= service.places; });
    return BecomesTrue([&] { return service.placesTaken() >= service.places; });
}

// Whether every place that an attack and its clients held is given back within BecomesTrue's
// bound, so that the next attack is the only one to hold places; a running program's are not
// counted, and its next attack counts only the places that it was greeted on.
bool EveryPlaceGivenBack(const SServiceUnderAttack& service) {
    return !service.placesTaken || BecomesTrue([&] { return service.placesTaken() == 0; });
}

}  // namespace

std::shared_ptr<void> LogInTryingAgain(const SServiceUnderAttack& service, uint32_t from, SHeldFigures& figures) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        bool refused = false;
        std::shared_ptr<void> session = service.logIn(from, refused);
        const bool late = std::chrono::steady_clock::now() - start > kLogInBound;
        if (session != nullptr && !late) {
            ++figures.loggedIn;
            return session;
        }
        figures.refusals += refused ? 1 : 0;
        if (session == nullptr && !refused) {
            ++figures.failed;
            return nullptr;
        }
        if (late) {
            ++figures.toldFull;
            return nullptr;
        }
        std::this_thread::sleep_for(kPauseAfterRefusal);
    }
}

std::vector<SHeldFigures> LogInsWhileEveryPlaceIsHeld(const SServiceUnderAttack& service) {
    std::vector<SHeldFigures> figures;
    for (const uint32_t addresses : {2u, 4u, 8u}) {
        if (addresses > service.places)
            break;
        EXPECT_TRUE(EveryPlaceGivenBack(service)) << "the places held before " << addresses << " addresses came";
        const PlaceHolders attack(EveryPlaceFrom(service, addresses));
        EXPECT_TRUE(EveryPlaceHeld(service, attack))
            << addresses << " addresses hold every place before the first log-in";
        SHeldFigures figure{addresses};
        for (int i = 0; i < kTries; ++i)
            (void)LogInTryingAgain(service, kLegitimate, figure);
        figures.push_back(figure);
    }
    return figures;
}

SHeldFigures HonestPairLogIns(const SServiceUnderAttack& service, int rounds, Beside beside) {
    EXPECT_TRUE(EveryPlaceGivenBack(service)) << "the places held before the pair came";
    std::optional<PlaceHolders> attack;
    if (beside == Beside::Attack) {
        attack.emplace(EveryPlaceFrom(service, 2));
        EXPECT_TRUE(EveryPlaceHeld(service, *attack)) << "the attack holds every place before the pair comes";
    }
    const auto start = std::chrono::steady_clock::now();
    auto client = [&](std::chrono::steady_clock::time_point next, SHeldFigures& figures) {
        std::this_thread::sleep_until(next);
        for (int round = 0; round < rounds; ++round) {
            {
                const std::shared_ptr<void> session = LogInTryingAgain(service, kSharedByThePair, figures);
                std::this_thread::sleep_until(next + kPairHold);
            }
            // Once a second; when the log-in took longer, after a refused client's pause, as the
            // other of the pair may be waiting for the place its address holds before log-in.
            next = std::max(next + kPairPace, std::chrono::steady_clock::now() + kPauseAfterRefusal);
            std::this_thread::sleep_until(next);
        }
    };
    SHeldFigures first{2};
    SHeldFigures second{2};
    std::thread firstClient(client, start, std::ref(first));
    std::thread secondClient(client, start + kPairPace / 2, std::ref(second));
    firstClient.join();
    secondClient.join();
    return {2, first.loggedIn + second.loggedIn, first.refusals + second.refusals, first.toldFull + second.toldFull,
            first.failed + second.failed};
}

void ExpectTwoPeopleTypingGetIn(const std::function<SServiceUnderAttack()>& makeService) {
    for (const auto beside : {Beside::Nobody, Beside::Attack}) {
        const bool attacked = beside == Beside::Attack;
        const SHeldFigures pair = HonestPairLogIns(makeService(), kPeopleRounds, beside);
        ::testing::Test::RecordProperty(attacked ? "PairLogInsAttacked" : "PairLogInsAlone", pair.loggedIn);
        ::testing::Test::RecordProperty(attacked ? "PairRefusalsAttacked" : "PairRefusalsAlone", pair.refusals);
        ::testing::Test::RecordProperty(attacked ? "PairToldFullAttacked" : "PairToldFullAlone", pair.toldFull);
        EXPECT_EQ(pair.failed, 0) << (attacked ? "beside the attack" : "alone");
        EXPECT_GE(pair.loggedIn, 2 * kPeopleRounds - kPeopleMostToldFull) << (attacked ? "beside the attack" : "alone");
    }
}

}  // namespace testing_support
