// Tests of THashMap and its CPlex blocks: bucket order, chains, entry reuse
// and the lifetime of keys and values.
#include "foundation/HashMap.h"

#include "foundation/RefString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects keys through GetStartPosition and GetNextAssoc; the tests treat this cursor order as
// the reference order.
template <class K, class V>
std::vector<K> KeysInIterationOrder(const THashMap<K, V>& map) {
    std::vector<K> keys;
    auto position = map.GetStartPosition();
    while (position != nullptr) {
        // Key and value start default-initialized on each turn; GetNextAssoc fills both and
        // advances position, which becomes null after the last entry.
        K key{};
        V value{};
        map.GetNextAssoc(position, key, value);
        keys.push_back(key);
    }
    return keys;
}

// The range-for walks the same entries in the same order as the position cursor.
TEST(HashMapRangeTest, VisitsEveryEntryInCursorOrder) {
    THashMap<int32_t, CRefString> map;
    // The comparison uses only !=, the operator that the range-for relies on.
    EXPECT_FALSE(map.begin() != map.end()) << "an empty map has no entries";
    for (int32_t key : {5, 22, -3, 39, 0, 56})
        map.SetAt(key, CRefString(std::to_string(key * 2).c_str()));
    std::vector<int32_t> keys;
    // Structured bindings over the map's iterator give each entry's key and value.
    for (const auto& [key, value] : map) {
        keys.push_back(key);
        EXPECT_EQ(std::string(value), std::to_string(key * 2));
    }
    EXPECT_EQ(keys, KeysInIterationOrder(map));
    EXPECT_EQ(keys.size(), 6u);
}

// Counts live instances so that tests can see every value destroyed once.
struct Counted {
    // Shared by every Counted: both constructors raise it and the destructor lowers it, while
    // assignment leaves it alone, so it always equals the number of live objects.
    static inline int live = 0;
    int payload = 0;
    Counted() { ++live; }
    Counted(const Counted& other) : payload(other.payload) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};

TEST(HashMapTest, IteratesBucketByBucketAndNewestFirstWithinABucket) {
    struct Case {
        const char* name;
        std::vector<uint32_t> inserted;
        std::vector<uint32_t> expected;
    };
    // The cases rely on a hash of key >> 4, a table of 17 buckets, iteration from bucket 0 upward,
    // and newest insertion first within a bucket.
    const Case cases[] = {
        // 32 >> 4 = 2, 16 >> 4 = 1, 0 >> 4 = 0: buckets 2, 1, 0.
        {"hash drops four bits", {32, 16, 0}, {0, 16, 32}},
        // 1, 2, 3 share bucket 0: newest first.
        {"one chain", {1, 2, 3}, {3, 2, 1}},
        // 17 * 16 = 272 lands in bucket 0 again (272 >> 4 = 17, 17 % 17 = 0).
        {"bucket count 17 wraps", {272, 16, 5}, {5, 272, 16}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        THashMap<uint32_t, uint32_t> map;
        for (uint32_t key : c.inserted)
            map.SetAt(key, key + 1000);
        EXPECT_EQ(KeysInIterationOrder(map), c.expected) << c.name;
        // GetStartPosition is null exactly when the map is empty.
        EXPECT_EQ(map.GetStartPosition() == nullptr, c.inserted.empty()) << c.name;
    }
}

TEST(HashMapTest, GetNextAssocCopiesTheValueAndEndsWithNull) {
    THashMap<uint32_t, uint32_t> map;
    map.SetAt(7, 70);
    auto position = map.GetStartPosition();
    uint32_t key = 0;
    uint32_t value = 0;
    map.GetNextAssoc(position, key, value);
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(value, 70u);
    // After the only entry, the position becomes null.
    EXPECT_EQ(position, nullptr);
    map.GetNextAssoc(position, key, value);  // a null position moves nowhere
    EXPECT_EQ(position, nullptr);
}

TEST(HashMapTest, OneLongChainFindsEveryKeyAndRemovesFromItsMiddle) {
    THashMap<uint32_t, uint32_t> map;
    // Keys 1 to 15 all hash to 0 (key >> 4), so all fifteen entries share one chain.
    for (uint32_t key = 1; key <= 15; ++key)
        map.SetAt(key, key * 10);
    EXPECT_EQ(map.GetCount(), 15u);
    for (uint32_t key = 1; key <= 15; ++key) {
        uint32_t value = 0;
        ASSERT_TRUE(map.Lookup(key, value)) << key;
        EXPECT_EQ(value, key * 10);
    }
    // Key 8 sits in the middle of the chain; removing it must relink its neighbours 7 and 9, which
    // stay findable, and a second removal of 8 answers false.
    EXPECT_TRUE(map.RemoveKey(8));
    EXPECT_FALSE(map.RemoveKey(8));
    EXPECT_FALSE(map.Contains(8));
    EXPECT_TRUE(map.Contains(7));
    EXPECT_TRUE(map.Contains(9));
    EXPECT_EQ(map.GetCount(), 14u);
}

TEST(HashMapTest, AbsentKeysAnswerFalseAndTheMapStaysUsableAfterEmptying) {
    THashMap<uint32_t, uint32_t> map;
    uint32_t value = 99;
    EXPECT_FALSE(map.Lookup(1, value));
    // A failed Lookup leaves the out value as it was.
    EXPECT_EQ(value, 99u);
    EXPECT_FALSE(map.RemoveKey(1));

    map.SetAt(1, 10);
    EXPECT_TRUE(map.RemoveKey(1));  // the last entry frees table and blocks
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    map.SetAt(2, 20);  // and the next insertion builds them again
    ASSERT_TRUE(map.Lookup(2, value));
    EXPECT_EQ(value, 20u);
}

TEST(HashMapTest, EntriesComeFromBlocksInAddressOrderAndAFreedEntryIsReusedFirst) {
    // Keys 0, 16, ..., 160 hash to 0 through 10, one per bucket; operator[] inserts each key and
    // returns the address of its value.
    THashMap<uint32_t, uint32_t> map(10);
    std::vector<uint32_t*> slots;
    for (uint32_t key = 0; key < 11; ++key)
        slots.push_back(&map[key * 16]);
    // The gap between consecutive values is constant across the first ten entries, showing they
    // came from one block in address order.
    const auto stride = reinterpret_cast<uintptr_t>(slots[1]) - reinterpret_cast<uintptr_t>(slots[0]);
    for (size_t i = 1; i < 10; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[i]) - reinterpret_cast<uintptr_t>(slots[i - 1]), stride) << i;
    // The eleventh entry needed a second block.
    const auto eleventh = reinterpret_cast<uintptr_t>(slots[10]);
    // The eleventh value lies outside the span of the first ten.
    EXPECT_FALSE(eleventh > reinterpret_cast<uintptr_t>(slots[0]) && eleventh <= reinterpret_cast<uintptr_t>(slots[9]));

    EXPECT_TRUE(map.RemoveKey(3 * 16));
    // Key 500 is new; its entry takes the slot that key 48 freed, ahead of any unused entry in the
    // second block.
    EXPECT_EQ(&map[500], slots[3]);
}

TEST(HashMapTest, ObjectValuesStartDefaultAndAreDestroyedOnce) {
    {
        THashMap<uint16_t, CRefString> names;
        // operator[] on an absent key inserts a default-constructed value.
        EXPECT_TRUE(names[42].IsEmpty());
        names[42] = "Studio A";
        names.SetAt(0xFFFF, "last");  // a 16-bit key widens without sign
        // 0xFFFF >> 4 = 0xFFF: the key is widened as unsigned before the shift.
        EXPECT_EQ((THashMap<uint16_t, CRefString>::HashKey(0xFFFF)), 0xFFFu);
        CRefString text;
        ASSERT_TRUE(names.Lookup(42, text));
        EXPECT_EQ(std::string(text), "Studio A");
    }
    {
        THashMap<int32_t, Counted> map;
        for (int32_t key = 0; key < 25; ++key)
            map[key].payload = key;
        // operator[] created 25 values; RemoveKey destroys one of them and RemoveAll destroys the
        // rest.
        EXPECT_EQ(Counted::live, 25);
        EXPECT_TRUE(map.RemoveKey(3));
        EXPECT_EQ(Counted::live, 24);
        map.RemoveAll();
        EXPECT_EQ(Counted::live, 0);
        // Inserting after RemoveAll still works, and the map's destructor brings live back to 0.
        map[1].payload = 1;
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(HashMapTest, NegativeKeysHashAsUnsignedBits) {
    // -1 is taken as its unsigned bits: 0xFFFFFFFF >> 4 = 0x0FFFFFFF for 32 bits, and 0xFFFF >> 4
    // = 0x0FFF for 16 bits.
    EXPECT_EQ((THashMap<int32_t, int>::HashKey(-1)), 0x0FFFFFFFu);
    EXPECT_EQ((THashMap<int16_t, int>::HashKey(-1)), 0x0FFFu);
    THashMap<int32_t, int> map;
    map.SetAt(-1, 5);
    int value = 0;
    EXPECT_TRUE(map.Lookup(-1, value));
    EXPECT_EQ(value, 5);
}

TEST(HashMapTest, ResizingAPopulatedTableKeepsEveryEntry) {
    THashMap<uint32_t, uint32_t> map;
    // Keys key * 16 hash to key, so the forty entries have hashes 0 to 39.
    for (uint32_t key = 0; key < 40; ++key)
        map.SetAt(key * 16, key);
    // Rebuilding to 5 buckets while 40 entries are present rehashes every entry rather than
    // dropping any.
    map.InitHashTable(5);
    EXPECT_EQ(map.GetHashTableSize(), 5u);
    EXPECT_EQ(map.GetCount(), 40u);
    for (uint32_t key = 0; key < 40; ++key) {
        uint32_t value = 0;
        ASSERT_TRUE(map.Lookup(key * 16, value)) << key;
        EXPECT_EQ(value, key);
    }
    // Bucket 0 of 5 holds hashes 0, 5, 10, ...: iteration starts there.
    EXPECT_EQ(KeysInIterationOrder(map).front() % (5 * 16), 0u);
    map.InitHashTable(0);  // refused
    EXPECT_EQ(map.GetHashTableSize(), 5u);
}

}  // namespace
