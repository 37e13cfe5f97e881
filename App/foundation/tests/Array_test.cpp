// Tests of TArray, TArrayMap and TListMap: growth steps, sorted insertion,
// key orders (signed, unsigned, handle bodies, own comparisons) and the
// lists a multimap owns.
#include "foundation/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies elements 0 to GetCount()-1 into a vector, so a whole array is checked with one EXPECT_EQ
// and a failure prints every value.
std::vector<uint32_t> Contents(const TArray<uint32_t>& array) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        values.push_back(array[i]);
    return values;
}

template <class K>
std::vector<K> KeysInOrder(const TArrayMap<K, int>& map) {
    std::vector<K> keys;
    K key{};
    int value = 0;
    for (uint32_t i = 0; map.GetAtIndex(i, key, value); ++i)
        keys.push_back(key);
    return keys;
}

// Each case grows an empty array with grow step 16 and default 7: index 40 needs 41 slots, which
// round up to the next multiple of 16, 48; index 15 fits exactly in 16, while index 16 needs 17
// and gets 32. The count always becomes index + 1.
TEST(ArrayTest, ElementAtGrowRoundsTheCapacityUpToTheGrowStep) {
    struct Case {
        uint32_t index;
        uint32_t capacity;
        uint32_t count;
    };
    const Case cases[] = {{0, 16, 1}, {15, 16, 16}, {16, 32, 17}, {40, 48, 41}};
    for (const Case& c : cases) {
        TArray<uint32_t> array(0, 16, 7);
        array.ElementAtGrow(c.index) = 1;
        EXPECT_EQ(array.GetCapacity(), c.capacity) << c.index;
        EXPECT_EQ(array.GetCount(), c.count) << c.index;
        // For any index above 0, slot 0 was filled by the growth and never written, so it reads
        // the default 7.
        EXPECT_EQ(array[0], c.index == 0 ? 1u : 7u) << "added slots hold the default value";
    }
}

TEST(ArrayTest, SetSizeCutsOrFillsAndZeroFreesTheBlock) {
    // The first argument reserves 10 slots but adds none, so the count starts at 0.
    TArray<uint32_t> array(10, 10, 0xEE);
    EXPECT_EQ(array.GetCapacity(), 10u);
    EXPECT_EQ(array.GetCount(), 0u);
    for (uint32_t v = 1; v <= 6; ++v)
        array.Add(v);
    EXPECT_TRUE(array.SetSize(4));
    EXPECT_EQ(Contents(array), (std::vector<uint32_t>{1, 2, 3, 4}));
    // Growing through SetSize leaves the count at 4; slot 6, reached later through ElementAtGrow,
    // reads the default 0xEE.
    EXPECT_TRUE(array.SetSize(8));
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_EQ(array.ElementAtGrow(6), 0xEEu);
    // SetSize(0) releases the block, so the capacity drops to 0 as well as the count.
    EXPECT_TRUE(array.SetSize(0));
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

TEST(ArrayTest, AddInsertAndRemoveKeepTheOrder) {
    // With grow step 2, Add returns each value's new index; the third Add finds capacity 2 full
    // and grows to 4.
    TArray<uint32_t> array(0, 2, 0);
    EXPECT_EQ(array.Add(10), 0);
    EXPECT_EQ(array.Add(30), 1);
    EXPECT_EQ(array.Add(40), 2);  // grows by the step
    EXPECT_EQ(array.GetCapacity(), 4u);
    // Inserting at 1 shifts 30 and 40 up, filling capacity 4; the next insert, of 50, grows it to
    // 6.
    EXPECT_TRUE(array.InsertAt(1, 20));
    EXPECT_TRUE(array.InsertAt(4, 50));  // at the count: appends
    // Index 7 lies past the count of 5, so InsertAt refuses and the array is unchanged.
    EXPECT_FALSE(array.InsertAt(7, 99));
    EXPECT_EQ(Contents(array), (std::vector<uint32_t>{10, 20, 30, 40, 50}));

    EXPECT_TRUE(array.RemoveAt(0));
    EXPECT_TRUE(array.RemoveAt(3));  // the last one
    // After two removals the count is 3, so index 3 is out of range.
    EXPECT_FALSE(array.RemoveAt(3));
    EXPECT_EQ(Contents(array), (std::vector<uint32_t>{20, 30, 40}));
    EXPECT_EQ(array.GetCapacity(), 6u);  // removals never shrink
}

TEST(ArrayTest, AZeroGrowStepGrowsOneSlotAtATime) {
    // With step 0 growth adds only what is needed: Add(1) gives capacity 1, ElementAtGrow(3) gives
    // exactly 4, and slots 1 and 2 take the default 0.
    TArray<uint32_t> array(0, 0, 0);
    array.Add(1);
    array.ElementAtGrow(3) = 4;
    EXPECT_EQ(array.GetCapacity(), 4u);
    EXPECT_EQ(Contents(array), (std::vector<uint32_t>{1, 0, 0, 4}));
}

// The values are key * 2, so the Lookup loop also proves each value moved with its key while the
// keys were reordered.
TEST(ArrayMapTest, KeysStaySortedWhateverTheInsertionOrder) {
    struct Case {
        std::vector<int32_t> inserted;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{5, 1, 3}, {1, 3, 5}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{4, 3, 2, 1}, {1, 2, 3, 4}},
        {{0, -7, 7, -1, 3, 3}, {-7, -1, 0, 3, 7}},  // a second 3 replaces the first
        {{9, 2, 8, 3, 7, 4, 6, 5, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        TArrayMap<int32_t, int> map(16);
        for (int32_t key : c.inserted)
            map.SetAt(key, key * 2);
        EXPECT_EQ(KeysInOrder(map), c.expected);
        for (int32_t key : c.expected) {
            int value = 0;
            EXPECT_TRUE(map.Lookup(key, value));
            EXPECT_EQ(value, key * 2);
        }
    }
}

// Find returns the value's address or null and writes an index: the key's own index when found,
// the first larger key's index when not (15 gives 1), and -1 for 45, which is above every key.
TEST(ArrayMapTest, FindReportsTheInsertionPoint) {
    TArrayMap<int32_t, int> map(16);
    for (int32_t key : {10, 20, 30, 40})
        map.SetAt(key, 0);
    struct Case {
        int32_t key;
        bool found;
        int32_t index;
    };
    const Case cases[] = {
        {5, false, 0}, {10, true, 0},  {15, false, 1}, {25, false, 2},
        {30, true, 2}, {35, false, 3}, {40, true, 3},  {45, false, -1},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(map.Find(c.key, &index) != nullptr, c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
}

// GetOrCreate returns a reference to the value and sets created only when it added the key; the
// second call finds 3, so 31 overwrites 30.
TEST(ArrayMapTest, RemoveAndIndexAccessAnswerFalseOutOfRange) {
    TArrayMap<uint32_t, int> map(16);
    bool created = false;
    map.GetOrCreate(3, created) = 30;
    EXPECT_TRUE(created);
    map.GetOrCreate(3, created) = 31;
    EXPECT_FALSE(created);
    map.SetAt(1, 10);
    uint32_t key = 0;
    int value = 0;
    ASSERT_TRUE(map.GetAtIndex(0, key, value));
    EXPECT_EQ(key, 1u);
    // Two pairs give valid indices 0 and 1 only.
    EXPECT_FALSE(map.GetAtIndex(2, key, value));
    EXPECT_FALSE(map.RemoveKey(2));
    EXPECT_TRUE(map.RemoveKey(1));
    // With key 1 gone, key 3 moves down to index 0.
    ASSERT_TRUE(map.GetAtIndex(0, key, value));
    EXPECT_EQ(key, 3u);
    EXPECT_EQ(value, 31);
    EXPECT_EQ(map.GetCount(), 1u);
}

// The same bit patterns sort differently: as uint32_t, 0x80000000 lies between 1 and 0xFFFFFFFF,
// while as int32_t it is INT32_MIN and 0xFFFFFFFF is -1, both below 1.
TEST(ArrayMapTest, SignedAndUnsignedKeysOrderByTheirOwnComparison) {
    TArrayMap<uint32_t, int> hosts(16);
    TArrayMap<int32_t, int> devices(16);
    for (uint32_t bits : {0x80000000u, 1u, 0xFFFFFFFFu}) {
        hosts.SetAt(bits, 0);
        devices.SetAt(static_cast<int32_t>(bits), 0);
    }
    EXPECT_EQ(KeysInOrder(hosts), (std::vector<uint32_t>{1u, 0x80000000u, 0xFFFFFFFFu}));
    EXPECT_EQ(KeysInOrder(devices), (std::vector<int32_t>{INT32_MIN, -1, 1}));
}

// A stand-in for a handle: equal when the body is the same; ordered by body
// address, highest first.
struct Handle {
    const void* body = nullptr;
    // Only the address is compared, so two Handles on the same body are one key.
    bool operator==(const Handle& other) const { return body == other.body; }
};
// Orders two Handles by their body addresses alone, through CompareBodyAddress.
int32_t CompareMapKeys(const Handle& key, const Handle& pairKey) { return CompareBodyAddress(key.body, pairKey.body); }

// A stand-in for a phone number: digits kept reversed and compared from the
// last digit, by the difference of the first differing characters.
struct Number {
    std::string stored;
    bool operator==(const Number& other) const { return stored == other.stored; }
};
// Characters past a string's end read as 0, so the loop stops at the shorter string's end, and it
// returns 0 only when both end together. For "0321" against "4321" the first characters differ:
// '0' - '4' = -4, so "0321" sorts first.
int32_t CompareMapKeys(const Number& key, const Number& pairKey) {
    for (size_t i = 0;; ++i) {
        const signed char a = i < key.stored.size() ? static_cast<signed char>(key.stored[i]) : 0;
        const signed char b = i < pairKey.stored.size() ? static_cast<signed char>(pairKey.stored[i]) : 0;
        // a == 0 here means both strings ended at the same place with no difference.
        if (a != b || a == 0)
            return a - b;
    }
}

TEST(ListMapTest, HandleKeysListTheHighestBodyAddressFirst) {
    // The elements of one int array rise in address, so keys added as 2, 0, 3, 1 must come back as
    // bodies[3] down to bodies[0].
    int bodies[4] = {};
    TListMap<Handle, int> map;
    for (int i : {2, 0, 3, 1})
        EXPECT_TRUE(map.Add(Handle{&bodies[i]}, i));
    for (uint32_t i = 0; i < 4; ++i) {
        Handle key;
        ASSERT_TRUE(map.GetKeyAt(i, key));
        EXPECT_EQ(key.body, &bodies[3 - i]);
    }
    ASSERT_NE(map.GetList(Handle{&bodies[1]}), nullptr);
    // A key's first Add creates its list with that one value.
    EXPECT_EQ(map.GetList(Handle{&bodies[1]})->GetCount(), 1u);
}

TEST(ListMapTest, OneKeyHoldsManyValuesButNoDuplicate) {
    TListMap<Number, int> map;
    const Number studio{"4321"};
    // Add refuses only a value already under an equal key: a new Number{"4321"} equals studio by
    // its text, so value 1 is refused, while value 2 is kept.
    EXPECT_TRUE(map.Add(studio, 1));
    EXPECT_TRUE(map.Add(studio, 2));
    EXPECT_FALSE(map.Add(Number{"4321"}, 1));
    EXPECT_TRUE(map.Add(Number{"0321"}, 1));
    // GetCount counts keys, 2, not the 3 values.
    EXPECT_EQ(map.GetCount(), 2u);
    TList<int>* list = map.GetList(studio);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2u);
    Number first;
    ASSERT_TRUE(map.GetKeyAt(0, first));
    EXPECT_EQ(first.stored, "0321");  // '0' sorts before '4'
    // An absent key gives null, not an empty list.
    EXPECT_EQ(map.GetList(Number{"999"}), nullptr);
    EXPECT_FALSE(map.GetKeyAt(2, first));
}

TEST(ListMapTest, RemovingAKeyDeletesItsListAndAFreshListFollows) {
    // Run under the address sanitizer, a list left behind shows as a leak.
    TListMap<int32_t, uint32_t> map;
    // Key 7 holds a list of two values, so Remove must delete a list that holds more than one.
    EXPECT_TRUE(map.Add(7, 1));
    EXPECT_TRUE(map.Add(7, 2));
    EXPECT_TRUE(map.Add(8, 1));
    EXPECT_TRUE(map.Remove(7));
    // Remove has already taken key 7 out, so RemoveKey finds nothing.
    EXPECT_FALSE(map.RemoveKey(7));
    EXPECT_EQ(map.GetList(7), nullptr);
    EXPECT_TRUE(map.Add(7, 2));
    // The re-added key gets a new list holding only the new value; the earlier 1 and 2 do not come
    // back.
    EXPECT_EQ(map.GetList(7)->GetCount(), 1u);
    TList<uint32_t>* emptied = map.GetList(8);
    uint32_t value = 0;
    // The list is emptied directly through its pointer, behind the map's back.
    EXPECT_TRUE(emptied->RemoveHead(value));
    EXPECT_EQ(map.GetList(8), emptied);  // an emptied list stays under its key
}

}  // namespace
