// The pace of one connection's texts: a burst at once, then a steady rate, and a quiet time
// earns the burst back.
#include "directors/ap/APTextRate.h"

#include <gtest/gtest.h>

namespace {

TEST(APTextRateTest, ABurstGoesAtOnceThenTheRateHolds) {
    CAPTextRate rate;
    for (uint32_t i = 0; i < CAPTextRate::kBurst; ++i)
        ASSERT_EQ(rate.DelayFor(1000), 0u) << i;
    // 1000 / 32 = 31.25 ms a text.
    EXPECT_EQ(rate.DelayFor(1000), 32u);
    EXPECT_EQ(rate.DelayFor(1000), 63u);
    // Asked again once the last one may go, the next text waits about one interval.
    EXPECT_EQ(rate.DelayFor(1063), 31u);
    // After a quiet time the whole burst is free again, and no more.
    const uint64_t quiet = 1063 + 2 * 1000 * CAPTextRate::kBurst / CAPTextRate::kPerSecond;
    for (uint32_t i = 0; i < CAPTextRate::kBurst; ++i)
        ASSERT_EQ(rate.DelayFor(quiet), 0u) << i;
    EXPECT_GT(rate.DelayFor(quiet), 0u);
}

}  // namespace
