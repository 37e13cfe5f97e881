// When a host's unanswered requests call for an operator: only once the host has left every
// request unanswered for a while, not for a stall it comes back from.
#include "objects/directory/UnansweredHosts.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kHost = 0x0A000002;
constexpr uint64_t kLasting = CUnansweredHosts::kLastingMs;
constexpr uint64_t kQuiet = CUnansweredHosts::kQuietMs;

// One event of a host's requests: unanswered at a time (and whether that lasts by then), or
// answered.
struct Event {
    uint64_t atMs;
    bool answered;
    bool lasting;
};

TEST(UnansweredHostsTest, AHostLastsOnlyOnceItHasLeftEveryRequestUnansweredForAWhile) {
    const struct {
        const char* name;
        std::vector<Event> events;
    } cases[] = {
        {"a stall that the host comes back from", {{0, false, false}, {1000, false, false}, {2500, true, false}}},
        {"a host that keeps failing, asked again each advertisement",
         {{0, false, false}, {4500, false, false}, {9000, false, false}, {kLasting, false, true}}},
        {"an answer ends the run", {{0, false, false}, {kLasting - 1, true, false}, {kLasting, false, false}}},
        {"an answer long after", {{0, false, false}, {kLasting + 1, true, false}, {kLasting + 2, false, false}}},
        {"a minute without a failure ends the run",
         {{0, false, false},
          {kQuiet + 1, false, false},
          {kQuiet + kLasting, false, false},
          {kQuiet + 1 + kLasting, false, true}}},
        {"failures a little less than a minute apart last",
         {{0, false, false}, {kQuiet, false, true}, {2 * kQuiet, false, true}}},
    };
    for (const auto& c : cases) {
        CUnansweredHosts hosts;
        for (const Event& event : c.events) {
            if (event.answered) {
                hosts.Answered(kHost);
                continue;
            }
            EXPECT_EQ(hosts.Unanswered(kHost, event.atMs), event.lasting) << c.name << " at " << event.atMs << " ms";
        }
    }
}

TEST(UnansweredHostsTest, EachHostHasItsOwnRunAndTheTableKeepsItsBound) {
    CUnansweredHosts hosts;
    EXPECT_FALSE(hosts.Unanswered(kHost, 0));
    EXPECT_FALSE(hosts.Unanswered(kHost + 1, kLasting));
    EXPECT_TRUE(hosts.Unanswered(kHost, kLasting));
    hosts.Answered(kHost + 1);
    EXPECT_TRUE(hosts.Unanswered(kHost, kLasting + 1)) << "another host's answer ends only its own run";

    // As many other hosts as the table holds, each failing later than the first host: the first,
    // whose last failure is the oldest, gives its place and starts anew.
    for (uint32_t i = 1; i < CUnansweredHosts::kMostHosts; ++i)
        EXPECT_FALSE(hosts.Unanswered(kHost + 100 + i, kLasting + 1 + i));
    EXPECT_FALSE(hosts.Unanswered(kHost + 1000, kLasting + 1000));
    EXPECT_FALSE(hosts.Unanswered(kHost, kLasting + 1001)) << "the oldest host's run was forgotten";
    // Coming back, it took the place of the next oldest (kHost + 101); the others are kept.
    EXPECT_TRUE(hosts.Unanswered(kHost + 102, 2 * kLasting + 3)) << "the others' runs are kept";
}

}  // namespace
