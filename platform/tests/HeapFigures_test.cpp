// Tests of the heap's figures: a block the heap hands out shows in them while it is held.
#include "platform/HeapFigures.h"

#include "testing/Sanitized.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

TEST(HeapFiguresTest, AHeldBlockCountsAsUsedOrMappedAndTheArenasHoldWhatTheyHandOut) {
    if (testing_support::kSanitizedBuild)
        GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's heap";
    const HeapFigures before = ReadHeapFigures();
    // Large enough to be mapped on its own, small blocks come from the arenas.
    constexpr std::size_t kLarge = 64u << 20;
    const auto large = std::make_unique<char[]>(kLarge);
    large[0] = 1;
    const HeapFigures held = ReadHeapFigures();
    EXPECT_GE(held.usedBytes + held.mappedBytes, before.usedBytes + before.mappedBytes + kLarge);
    EXPECT_LE(held.usedBytes, held.arenaBytes);
}

}  // namespace
}  // namespace platform
