// Tests of TList: adding at both ends, walking, finding and removing while walking.
#include "foundation/List.h"

#include "foundation/RefString.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using IntList = TList<int>;

// Builds a list in the given order by appending each value at the tail.
IntList Make(std::initializer_list<int> values) {
    IntList list;
    for (int value : values)
        list.AddTail(value);
    return list;
}

// The elements from head to tail, checked against a walk from tail to head
// so that a broken back link shows up in every test that uses it.
std::vector<int> Elements(const IntList& list) {
    std::vector<int> forward;
    IntList::Position position = nullptr;
    int value = 0;
    // GetFirst starts the walk and GetNext continues it; each returns false once no element is
    // left.
    for (bool more = list.GetFirst(position, value); more; more = list.GetNext(position, value)) {
        forward.push_back(value);
    }
    std::vector<int> backward;
    for (bool more = list.GetLast(position, value); more; more = list.GetPrev(position, value)) {
        // Inserting each value at the front turns the tail-to-head walk back into head-to-tail
        // order, so the two vectors compare directly.
        backward.insert(backward.begin(), value);
    }
    EXPECT_EQ(forward, backward) << "links disagree";
    EXPECT_EQ(forward.size(), list.GetCount());
    return forward;
}

TEST(ListTest, QueueAndStackOrder) {
    IntList list;
    list.AddTail(2);
    list.AddTail(3);
    // AddHead prepends, so adding 1 and then 0 in front of 2 and 3 gives 0, 1, 2, 3.
    list.AddHead(1);
    list.AddHead(0);
    EXPECT_EQ(Elements(list), (std::vector<int>{0, 1, 2, 3}));

    int value = -1;
    ASSERT_TRUE(list.RemoveHead(value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(list.RemoveHead(value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Elements(list), (std::vector<int>{2, 3}));
    ASSERT_TRUE(list.RemoveHead(value));
    ASSERT_TRUE(list.RemoveHead(value));
    EXPECT_EQ(value, 3);
    value = 77;
    // RemoveHead on an empty list fails and leaves its out value alone.
    EXPECT_FALSE(list.RemoveHead(value));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(list.GetCount(), 0u);
    // The emptied list links a new element as head and tail alike.
    list.AddTail(9);
    EXPECT_EQ(Elements(list), (std::vector<int>{9}));
}

TEST(ListTest, WalkingAnEmptyListOrPastTheEnd) {
    IntList empty;
    // A non-null junk position shows that GetFirst clears it to null on an empty list.
    IntList::Position position = reinterpret_cast<IntList::Position>(&empty);
    int value = 5;
    EXPECT_FALSE(empty.GetFirst(position, value));
    EXPECT_EQ(position, nullptr);
    EXPECT_FALSE(empty.GetNext(position, value));
    EXPECT_FALSE(empty.GetPrev(position, value));
    EXPECT_EQ(empty.GetFirstPtr(position), nullptr);
    EXPECT_EQ(empty.GetNextPtr(position), nullptr);
    // IsLast(nullptr) holds only for an empty list, as the two-element list below shows.
    EXPECT_TRUE(empty.IsLast(nullptr));
    EXPECT_EQ(value, 5);

    IntList list = Make({1, 2});
    EXPECT_FALSE(list.IsLast(nullptr));
    ASSERT_TRUE(list.GetFirst(position, value));
    ASSERT_TRUE(list.GetNext(position, value));
    EXPECT_TRUE(list.IsLast(position));
    // Stepping past the tail sets the position to null and keeps the last value delivered, 2; a
    // further GetNext from null also fails.
    EXPECT_FALSE(list.GetNext(position, value));
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(list.GetNext(position, value));
    EXPECT_EQ(position, nullptr);
}

TEST(ListTest, PointerWalkReachesTheStoredElements) {
    IntList list = Make({1, 2, 3});
    IntList::Position position = nullptr;
    // GetFirstPtr and GetNextPtr hand out pointers into the stored elements, so writes through
    // them change the list itself.
    for (int* value = list.GetFirstPtr(position); value != nullptr; value = list.GetNextPtr(position)) {
        *value *= 10;
    }
    EXPECT_EQ(position, nullptr);
    EXPECT_EQ(Elements(list), (std::vector<int>{10, 20, 30}));
}

TEST(ListTest, RemoveAtMovesToTheFollowingElement) {
    struct Case {
        const char* name;
        std::vector<int> before;
        int removedIndex;
        std::vector<int> after;
        bool positionNullAfter;
        int followingValue;
    };
    // RemoveAt leaves position on the element after the removed one, or null when the tail or the
    // only element was removed; followingValue is checked only when position is not null.
    const Case cases[] = {
        {"head", {1, 2, 3}, 0, {2, 3}, false, 2},
        {"middle", {1, 2, 3}, 1, {1, 3}, false, 3},
        {"tail", {1, 2, 3}, 2, {1, 2}, true, 0},
        {"only", {7}, 0, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntList list;
        for (int value : c.before)
            list.AddTail(value);
        IntList::Position position = nullptr;
        int value = 0;
        ASSERT_TRUE(list.GetFirst(position, value));
        for (int i = 0; i < c.removedIndex; ++i)
            ASSERT_TRUE(list.GetNext(position, value));
        int removed = -1;
        // The removed value is copied out through the optional pointer.
        ASSERT_TRUE(list.RemoveAt(position, &removed));
        EXPECT_EQ(removed, c.before[c.removedIndex]);
        EXPECT_EQ(Elements(list), c.after);
        EXPECT_EQ(position == nullptr, c.positionNullAfter);
        if (position != nullptr) {
            EXPECT_EQ(position->m_value, c.followingValue);
        }
        if (c.after.empty()) {
            EXPECT_TRUE(list.IsLast(nullptr));
        } else {
            // After the removal, the tail link must point at the new last element.
            ASSERT_TRUE(list.GetLast(position, value));
            EXPECT_EQ(value, c.after.back());
            EXPECT_TRUE(list.IsLast(position));
        }
    }
    IntList list = Make({1});
    IntList::Position none = nullptr;
    // A null position removes nothing and fails.
    EXPECT_FALSE(list.RemoveAt(none));
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(ListTest, RemoveValueTakesEveryMatchAndKeepsTheRestInOrder) {
    struct Case {
        std::vector<int> before;
        int value;
        bool removed;
        std::vector<int> after;
    };
    // The cases cover matches at the head, at the tail and in runs, a list where every element
    // matches, no match, and an empty list; RemoveValue returns true if anything was removed.
    const Case cases[] = {
        {{5, 1, 5, 5, 2, 5}, 5, true, {1, 2}}, {{5, 5, 5}, 5, true, {}},
        {{1, 2, 3}, 4, false, {1, 2, 3}},      {{}, 4, false, {}},
        {{1, 2, 3, 3}, 3, true, {1, 2}},
    };
    for (const Case& c : cases) {
        IntList list;
        for (int value : c.before)
            list.AddTail(value);
        EXPECT_EQ(list.RemoveValue(c.value), c.removed);
        EXPECT_EQ(Elements(list), c.after);
    }
}

TEST(ListTest, RemoveValueOfAStoredElementItself) {
    IntList list = Make({4, 1, 4});
    IntList::Position position = nullptr;
    int* first = list.GetFirstPtr(position);
    ASSERT_NE(first, nullptr);
    // The argument refers into the first node, which is removed first; the test expects the third
    // element, another 4, to be removed as well.
    EXPECT_TRUE(list.RemoveValue(*first));
    EXPECT_EQ(Elements(list), (std::vector<int>{1}));
}

TEST(ListTest, FindingAndUniqueAppend) {
    IntList list = Make({3, 8, 3, 9});
    IntList::Position position = nullptr;
    // Find starts at the head; a null m_pPrev marks that the match is the head itself.
    ASSERT_TRUE(list.Find(position, 3));
    EXPECT_EQ(position->m_value, 3);
    EXPECT_EQ(position->m_pPrev, nullptr);
    // FindNext searches after the current position and lands on the third element, whose
    // predecessor holds 8.
    ASSERT_TRUE(list.FindNext(position, 3));
    EXPECT_EQ(position->m_pPrev->m_value, 8);
    // No further 3 remains, so position becomes null, and a FindNext from null fails too.
    EXPECT_FALSE(list.FindNext(position, 3));
    EXPECT_EQ(position, nullptr);
    EXPECT_FALSE(list.FindNext(position, 3));
    EXPECT_FALSE(list.Find(position, 4));
    EXPECT_EQ(position, nullptr);
    EXPECT_TRUE(list.Contains(9));
    EXPECT_FALSE(list.Contains(4));

    // AddTailUnique declines a value that is already present and leaves the count unchanged.
    EXPECT_FALSE(list.AddTailUnique(8));
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_TRUE(list.AddTailUnique(4));
    EXPECT_EQ(Elements(list), (std::vector<int>{3, 8, 3, 9, 4}));
}

TEST(ListTest, GetAtCountsFromTheHead) {
    IntList list = Make({10, 11, 12});
    int value = -1;
    for (uint32_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(list.GetAt(index, value));
        EXPECT_EQ(value, static_cast<int>(10 + index));
    }
    value = -1;
    // Index 3 is past the tail of a three-element list; the out value keeps -1.
    EXPECT_FALSE(list.GetAt(3, value));
    EXPECT_EQ(value, -1);
}

TEST(ListTest, StringElementsAreCopiedAndComparedByText) {
    TList<CRefString> names;
    {
        // The list keeps its own copy: MakeUpper on the local afterwards does not reach the stored
        // text, which still reads "studio" below.
        CRefString name("studio");
        EXPECT_TRUE(names.AddTailUnique(name));
        name.MakeUpper();
    }
    // Uniqueness compares text, so a separate CRefString with the same text counts as present.
    EXPECT_FALSE(names.AddTailUnique(CRefString("studio")));
    EXPECT_TRUE(names.AddTailUnique(CRefString("desk")));

    // The copy is independent: removing from it leaves names with both elements.
    TList<CRefString> copy(names);
    EXPECT_TRUE(copy.RemoveValue(CRefString("studio")));
    EXPECT_EQ(copy.GetCount(), 1u);
    EXPECT_EQ(names.GetCount(), 2u);
    CRefString first;
    TList<CRefString>::Position position = nullptr;
    ASSERT_TRUE(names.GetFirst(position, first));
    EXPECT_STREQ(first, "studio");

    // Moving out empties the source; assigning copy then replaces moved's two elements with copy's
    // one.
    TList<CRefString> moved(static_cast<TList<CRefString>&&>(names));
    EXPECT_EQ(names.GetCount(), 0u);
    EXPECT_EQ(moved.GetCount(), 2u);
    moved = copy;
    ASSERT_TRUE(moved.GetFirst(position, first));
    EXPECT_STREQ(first, "desk");
    EXPECT_EQ(moved.GetCount(), 1u);
}

}  // namespace
