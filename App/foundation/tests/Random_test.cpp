// Tests of CRandom: the exact sequences, the seeding discards, the range
// fallback and the advertisement timing drawn from host ids.
#include "foundation/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> Draw(CRandom& random, int count) {
    std::vector<uint32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(random.Next());
    return values;
}

TEST(RandomTest, SequencesAreExact) {
    struct Case {
        uint32_t low, high, seed;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {0, 250, 0, {53, 197, 34, 208, 148}},
        {0, 250, 239, {146, 123, 189}},   // 239 mod 239: nothing dropped
        {0, 250, 240, {247, 38, 47}},     // one value dropped
        {100, 1000, 1, {353, 578, 512}},  // first-advertisement delay of host 1
        {100, 1000, 0x42, {670, 836, 226}},
        {5, 5, 7, {52004, 379823, 45422}},  // an empty range falls back to [0, 714024]
        {9, 3, 7, {52004, 379823, 45422}},  // so does a reversed one
    };
    for (const Case& c : cases) {
        CRandom random(c.low, c.high, c.seed);
        EXPECT_EQ(Draw(random, static_cast<int>(c.expected.size())), c.expected)
            << c.low << ".." << c.high << " seed " << c.seed;
    }
}

TEST(RandomTest, AdvertisementIntervalFollowsTheHostId) {
    struct Case {
        uint32_t hostId;
        uint32_t intervalMs;
    };
    // 4250 ms plus the low byte of one draw from CRandom(0, 250, host id & 0xFF).
    const Case cases[] = {{1, 4320}, {2, 4482}, {0x42, 4408}, {0xFF, 4271}, {0x1234, 4400}};
    for (const Case& c : cases) {
        CRandom random(0, 250, c.hostId & 0xFF);
        EXPECT_EQ(4250 + (random.Next() & 0xFF), c.intervalMs) << c.hostId;
    }
}

TEST(RandomTest, SeedingDropsSeedMod239ValuesAndRepeats) {
    CRandom seeded(0, 250, 240);
    CRandom manual(0, 250, 0);
    EXPECT_EQ(manual.SetState(240), 0u);  // seed 0 dropped nothing
    manual.Next();                        // the one value that seed 240 drops
    EXPECT_EQ(Draw(seeded, 20), Draw(manual, 20));

    CRandom again(0, 250, 240);
    CRandom twin(0, 250, 240);
    EXPECT_EQ(Draw(again, 50), Draw(twin, 50));
}

TEST(RandomTest, ValuesFillTheirRangeAlsoBeyond6015Values) {
    struct Case {
        uint32_t low, high;
    };
    const Case cases[] = {{100, 1000}, {1000, 10001000}, {0, 0xFFFFFFFE}};
    for (const Case& c : cases) {
        CRandom random(c.low, c.high, 77);
        uint32_t smallest = 0xFFFFFFFF;
        uint32_t largest = 0;
        for (int i = 0; i < 5000; ++i) {
            const uint32_t value = random.Next();
            smallest = value < smallest ? value : smallest;
            largest = value > largest ? value : largest;
        }
        const uint64_t quarter = (uint64_t{c.high} - c.low) / 4;
        EXPECT_GE(smallest, c.low) << c.high;
        EXPECT_LE(largest, c.high) << c.high;
        EXPECT_LT(smallest, c.low + quarter) << c.high;
        EXPECT_GT(largest, c.high - quarter) << c.high;
    }
}

TEST(RandomTest, ReseedAndSetStateAnswerThePreviousState) {
    CRandom random(0, 250, 0);
    EXPECT_EQ(random.SetState(1234), 0u);
    EXPECT_EQ(random.Reseed(), 1234u);
    const uint32_t stirred = random.SetState(5);
    EXPECT_LT(stirred, CRandom::kModulus);
}

}  // namespace
