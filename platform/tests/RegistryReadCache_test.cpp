// The cache of registry reads: entries belong to the change count they were
// read under, different reads never share an entry, and the bounds hold.
#include "platform/RegistryReadCache.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry_detail {
namespace {

using Folds = std::vector<std::string_view>;

const std::vector<std::uint8_t> kData = {1, 2, 3, 4};

std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> data) { return {data.begin(), data.end()}; }

void AddFound(RegistryReadCache& cache, std::uint64_t count, std::int64_t start, const Folds& folds,
              std::string_view fold, const std::vector<std::uint8_t>& data = kData) {
    cache.AddValue(count, start, folds, fold, kRegSuccess, fold, REG_BINARY, data);
}

TEST(RegistryReadCache, EntriesBelongToTheirChangeCount) {
    RegistryReadCache cache;
    const Folds folds = {"SOFTWARE", "TOVRA"};
    cache.AddWalk(7, 1, folds, {kRegSuccess, 42});
    AddFound(cache, 7, 42, {}, "V");
    cache.AddValue(7, 42, {}, "GONE", kRegNotFound, "", 0, {});

    const RegistryReadCache::Walk* walk = cache.FindWalk(7, 1, folds);
    ASSERT_NE(nullptr, walk);
    EXPECT_EQ(42, walk->target);
    const RegistryReadCache::Value* value = cache.FindValue(7, 42, {}, "V");
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(kData, Bytes(value->data));
    const RegistryReadCache::Value* missing = cache.FindValue(7, 42, {}, "GONE");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(kRegNotFound, missing->result);

    // After a change nothing read before is found, and a new read replaces the stale one.
    EXPECT_EQ(nullptr, cache.FindWalk(8, 1, folds));
    EXPECT_EQ(nullptr, cache.FindValue(8, 42, {}, "V"));
    const std::vector<std::uint8_t> changed = {9};
    AddFound(cache, 8, 42, {}, "V", changed);
    value = cache.FindValue(8, 42, {}, "V");
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(changed, Bytes(value->data));
    EXPECT_EQ(nullptr, cache.FindValue(7, 42, {}, "V"));

    // The key a walk reached stays known under any count; a walk that found none gives none.
    EXPECT_EQ(42, cache.KnownKey(1, folds));
    const Folds gone = {"GONE"};
    cache.AddWalk(7, 1, gone, {kRegNotFound, 0});
    EXPECT_EQ(std::nullopt, cache.KnownKey(1, gone));
    EXPECT_EQ(std::nullopt, cache.KnownKey(2, folds));
}

// Reads that differ in start, path or value name, however the bytes fall,
// are different entries. Path components never hold a backslash; value names may.
TEST(RegistryReadCache, DifferentReadsNeverMeet) {
    struct Read {
        std::int64_t start;
        Folds folds;
        std::string_view fold;
    };
    const std::vector<Read> reads = {
        {1, {"A", "B"}, "C"}, {1, {"A"}, "B\\C"},  {1, {}, "A\\B\\C"}, {1, {"AB"}, "C"},
        {2, {"A", "B"}, "C"}, {1, {"A", "B"}, ""}, {1, {}, "A"},       {256, {}, "A"},
    };
    RegistryReadCache cache;
    for (std::size_t index = 0; index < reads.size(); ++index) {
        const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(index)};
        AddFound(cache, 1, reads[index].start, reads[index].folds, reads[index].fold, data);
        cache.AddWalk(1, reads[index].start, reads[index].folds, {kRegSuccess, static_cast<std::int64_t>(index)});
    }
    for (std::size_t index = 0; index < reads.size(); ++index) {
        SCOPED_TRACE(index);
        const RegistryReadCache::Value* value = cache.FindValue(1, reads[index].start, reads[index].folds,
                                                                reads[index].fold);
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(std::vector<std::uint8_t>{static_cast<std::uint8_t>(index)}, Bytes(value->data));
    }
    // Walks down the same path are the same walk; the others differ.
    const auto target = [&](std::int64_t start, const Folds& folds) {
        const RegistryReadCache::Walk* walk = cache.FindWalk(1, start, folds);
        return walk == nullptr ? -1 : walk->target;
    };
    EXPECT_EQ(5, target(1, {"A", "B"}));
    EXPECT_EQ(1, target(1, {"A"}));
    EXPECT_EQ(6, target(1, {}));
    EXPECT_EQ(3, target(1, {"AB"}));
    EXPECT_EQ(7, target(256, {}));
}

// A read kept after its miss (KeepValue) lands on its own entry whatever the
// cache did between the miss and the keep: a walk kept meanwhile may grow the
// table, move its places or take over the very slot that held the read's
// stale entry.
TEST(RegistryReadCache, AReadKeptAfterItsMissIsKeptAsItsOwnEntry) {
    const Folds folds = {"SOFTWARE", "TOVRA"};
    const std::vector<std::uint8_t> stale = {1};
    const std::vector<std::uint8_t> fresh = {2};
    struct Case {
        const char* meanwhile;
        std::size_t walksBefore;  // walks kept after the stale entry, before the miss
        std::function<void(RegistryReadCache&)> act;
    };
    const std::vector<Case> cases = {
        {"nothing", 0, [](RegistryReadCache&) {}},
        {"a walk", 0,
         [&](RegistryReadCache& cache) {
             cache.AddWalk(2, 9, folds, {kRegSuccess, 9});
         }},
        {"the table grows", 0,
         [](RegistryReadCache& cache) {
             for (std::int64_t start = 100; start < 1100; ++start)
                 cache.AddWalk(2, start, {}, {kRegSuccess, start});
         }},
        {"everything forgotten", 0, [](RegistryReadCache& cache) { cache.Clear(); }},
        {"the stale entry forgotten and its slot taken by a walk", RegistryReadCache::kMaxEntries - 1,
         [](RegistryReadCache& cache) {
             cache.AddWalk(2, -1, {}, {kRegSuccess, -1});
             cache.AddWalk(2, -2, {}, {kRegSuccess, -2});
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.meanwhile);
        RegistryReadCache cache;
        AddFound(cache, 1, 42, folds, "V", stale);
        for (std::size_t walk = 0; walk < test.walksBefore; ++walk)
            cache.AddWalk(1, static_cast<std::int64_t>(walk) + 1000, {}, {kRegSuccess, 1});
        ASSERT_EQ(nullptr, cache.FindValue(2, 42, folds, "V"));
        test.act(cache);
        cache.KeepValue(2, kRegSuccess, "v", REG_BINARY, fresh);

        const RegistryReadCache::Value* value = cache.FindValue(2, 42, folds, "V");
        ASSERT_NE(nullptr, value);
        EXPECT_EQ("v", value->name);
        EXPECT_EQ(fresh, Bytes(value->data));
        EXPECT_EQ(nullptr, cache.FindValue(1, 42, folds, "V"));
        for (const std::int64_t start : {std::int64_t{-1}, std::int64_t{-2}}) {
            if (test.walksBefore == 0)
                break;
            const RegistryReadCache::Walk* walk = cache.FindWalk(2, start, {});
            ASSERT_NE(nullptr, walk);
            EXPECT_EQ(start, walk->target);
        }
    }
}

// A working set of any size up to the bounds is answered from memory on every
// pass over it, however it is cycled.
TEST(RegistryReadCache, WorkingSetWithinTheBoundsAlwaysHits) {
    RegistryReadCache cache;
    for (const std::size_t size : {std::size_t{1000}, std::size_t{5000}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        cache.Clear();
        const std::uint64_t before = cache.Hits();
        const Folds folds = {"SOFTWARE", "TOVRA"};
        for (std::size_t index = 0; index < size; ++index)
            AddFound(cache, 1, static_cast<std::int64_t>(index), folds, "VALUE");
        std::size_t found = 0;
        for (std::size_t index = 0; index < size; ++index)
            found += cache.FindValue(1, static_cast<std::int64_t>(index), folds, "VALUE") != nullptr;
        EXPECT_EQ(size, found);
        EXPECT_EQ(size, cache.Hits() - before);
    }
}

// Past either bound the entry used least recently goes, and only it.
TEST(RegistryReadCache, ForgetsTheLeastRecentlyUsedPastItsBounds) {
    RegistryReadCache cache;
    for (std::size_t index = 0; index < RegistryReadCache::kMaxEntries; ++index)
        cache.AddWalk(1, static_cast<std::int64_t>(index), {}, {kRegSuccess, 5});
    ASSERT_NE(nullptr, cache.FindWalk(1, 0, {}));
    cache.AddWalk(1, -1, {}, {kRegSuccess, 5});
    EXPECT_NE(nullptr, cache.FindWalk(1, 0, {}));
    EXPECT_EQ(nullptr, cache.FindWalk(1, 1, {}));
    EXPECT_NE(nullptr, cache.FindWalk(1, 2, {}));
    EXPECT_NE(nullptr, cache.FindWalk(1, -1, {}));

    // The bytes likewise, also when a kept entry grows.
    cache.Clear();
    const std::vector<std::uint8_t> large(RegistryReadCache::kMaxValueSize, 7);
    // Each entry: its start, a NUL and the fold "V" as key, the name "V" and the data.
    const std::size_t each = RegistryReadCache::kEntryOverhead + sizeof(std::int64_t) + 3 + large.size();
    const std::size_t fit = RegistryReadCache::kMaxBytes / each;
    for (std::size_t index = 0; index < fit; ++index)
        AddFound(cache, 1, static_cast<std::int64_t>(index), {}, "V", large);
    ASSERT_NE(nullptr, cache.FindValue(1, 0, {}, "V"));
    ASSERT_NE(nullptr, cache.FindValue(1, 1, {}, "V"));
    AddFound(cache, 1, -1, {}, "V", {});
    AddFound(cache, 1, -1, {}, "V", large);
    EXPECT_EQ(nullptr, cache.FindValue(1, 2, {}, "V"));
    EXPECT_NE(nullptr, cache.FindValue(1, 3, {}, "V"));
    EXPECT_NE(nullptr, cache.FindValue(1, 0, {}, "V"));
    ASSERT_NE(nullptr, cache.FindValue(1, -1, {}, "V"));
    EXPECT_EQ(large, Bytes(cache.FindValue(1, -1, {}, "V")->data));

    // A value too large to keep is read from the store each time.
    const std::vector<std::uint8_t> huge(RegistryReadCache::kMaxValueSize + 1, 7);
    AddFound(cache, 1, -2, {}, "V", huge);
    EXPECT_EQ(nullptr, cache.FindValue(1, -2, {}, "V"));
}

// Under a long random mix of reads and fills over more reads than it holds,
// the cache finds exactly what a plain list of the most recently used would
// hold: no entry is lost, kept twice or kept past its turn as places of the
// table are freed and moved.
TEST(RegistryReadCache, AgreesWithAPlainListOfTheMostRecentlyUsed) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> pickStart(0, RegistryReadCache::kMaxEntries * 2);
    RegistryReadCache cache;
    std::list<std::int64_t> used;  // the most recently used first
    std::unordered_map<std::int64_t, std::list<std::int64_t>::iterator> places;
    std::size_t disagreements = 0;
    for (std::size_t step = 0; step < RegistryReadCache::kMaxEntries * 5; ++step) {
        const std::int64_t start = pickStart(random);
        const auto place = places.find(start);
        const bool held = place != places.end();
        if (held)
            used.splice(used.begin(), used, place->second);
        if (random() % 2 == 0) {
            const RegistryReadCache::Walk* walk = cache.FindWalk(1, start, {});
            disagreements += (walk != nullptr) != held || (walk != nullptr && walk->target != start);
            continue;
        }
        cache.AddWalk(1, start, {}, {kRegSuccess, start});
        if (held)
            continue;
        used.push_front(start);
        places.emplace(start, used.begin());
        if (used.size() > RegistryReadCache::kMaxEntries) {
            places.erase(used.back());
            used.pop_back();
        }
    }
    EXPECT_EQ(0u, disagreements);
}

}  // namespace
}  // namespace platform::registry_detail
