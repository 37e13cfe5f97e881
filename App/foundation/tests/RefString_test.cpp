// Tests of CRefString: sharing, copy-before-write, comparisons, cutting and appending.
#include "foundation/RefString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The buffer header as it lies in memory just before the text.
struct Header {
    // refs is -1 for the shared empty representation, which is never counted. A live buffer counts
    // its holders starting from 1.
    int32_t refs;
    uint32_t length;
    uint32_t capacity;
};

// The header is read by copying sizeof(Header) bytes from just before the text pointer. This works
// only while Header matches CRefString's real layout, so a change to that layout must be mirrored
// here.
Header HeaderOf(const CRefString& s) {
    Header header;
    std::memcpy(&header, static_cast<const char*>(s) - sizeof header, sizeof header);
    return header;
}

// The function-local static gives the address of the shared empty text, and every empty string is
// expected to point there.
const char* EmptyPointer() {
    static const CRefString empty;
    return empty;
}

// Five ways of building an empty string, including a null pointer with a count of 5, all give the
// shared empty pointer without allocating a buffer.
TEST(RefStringTest, EveryEmptyFormSharesTheUncountedEmptyRepresentation) {
    CRefString byDefault;
    CRefString fromNull(static_cast<const char*>(nullptr));
    CRefString fromEmptyText("");
    CRefString fromNoBytes("abc", 0);
    CRefString fromNullBytes(nullptr, 5);
    for (const CRefString* s : {&byDefault, &fromNull, &fromEmptyText, &fromNoBytes, &fromNullBytes}) {
        EXPECT_EQ(static_cast<const char*>(*s), EmptyPointer());
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->GetLength(), 0u);
    }
    {
        CRefString copy(byDefault);
        CRefString assigned;
        assigned = copy;
        EXPECT_EQ(static_cast<const char*>(assigned), EmptyPointer());
    }
    // The shared empty buffer reports refs -1 and capacity 0. Copying and assigning it above left
    // the count unchanged.
    EXPECT_EQ(HeaderOf(byDefault).refs, -1);
    EXPECT_EQ(HeaderOf(byDefault).capacity, 0u);
}

TEST(RefStringTest, CopiesShareOneCountedBuffer) {
    CRefString original("line 1");
    EXPECT_EQ(HeaderOf(original).refs, 1);
    EXPECT_EQ(HeaderOf(original).capacity, 6u);
    {
        CRefString copy(original);
        CRefString assigned;
        assigned = original;
        EXPECT_EQ(static_cast<const char*>(copy), static_cast<const char*>(original));
        EXPECT_EQ(static_cast<const char*>(assigned), static_cast<const char*>(original));
        EXPECT_EQ(HeaderOf(original).refs, 3);
        const CRefString& same = assigned;
        // Assigning the string to itself through a reference leaves the count at 3. Empty then
        // releases one share and points at the empty text.
        assigned = same;
        EXPECT_EQ(HeaderOf(original).refs, 3);
        assigned.Empty();
        EXPECT_EQ(static_cast<const char*>(assigned), EmptyPointer());
        EXPECT_EQ(HeaderOf(original).refs, 2);
    }
    EXPECT_EQ(HeaderOf(original).refs, 1);
    EXPECT_STREQ(original, "line 1");
}

TEST(RefStringTest, ByteConstructorKeepsExactlyCountBytes) {
    // A count of 3 takes only "abc" and allocates capacity 3.
    CRefString s("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(s.GetLength(), 3u);
    EXPECT_EQ(HeaderOf(s).capacity, 3u);

    // The integer constructor makes an empty private buffer of capacity 8, which is not the shared
    // empty pointer.
    CRefString withCapacity(8);
    EXPECT_NE(static_cast<const char*>(withCapacity), EmptyPointer());
    EXPECT_EQ(HeaderOf(withCapacity).capacity, 8u);
    EXPECT_EQ(withCapacity.GetLength(), 0u);
    EXPECT_TRUE(withCapacity.IsEmpty());
}

// Each change is applied through a member-function pointer to a copy that shares the original's
// buffer. The copy must move to its own buffer first, so the original stays "aBc-1z" and both
// counts end at 1.
TEST(RefStringTest, InPlaceChangesNeverReachAnotherHolder) {
    struct Case {
        const char* name;
        void (CRefString::*change)();
        const char* expected;
    };
    const Case cases[] = {
        {"upper", &CRefString::MakeUpper, "ABC-1Z"},
        {"lower", &CRefString::MakeLower, "abc-1z"},
        {"reverse", &CRefString::MakeReverse, "z1-cBa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefString original("aBc-1z");
        CRefString changed(original);
        (changed.*c.change)();
        EXPECT_STREQ(changed, c.expected);
        EXPECT_EQ(changed.GetLength(), 6u);
        EXPECT_STREQ(original, "aBc-1z");
        EXPECT_EQ(HeaderOf(original).refs, 1);
        EXPECT_EQ(HeaderOf(changed).refs, 1);
    }
    // Changing an empty string keeps the shared empty pointer, so the uncounted buffer is never
    // written.
    CRefString empty;
    empty.MakeUpper();
    empty.MakeReverse();
    EXPECT_EQ(static_cast<const char*>(empty), EmptyPointer());
}

// GetBuffer(10) on a shared string moves the text "abc" into a private buffer of capacity 10, with
// length 3, and drops its share of the old buffer, whose count falls back to 1.
TEST(RefStringTest, GetBufferMakesAPrivateBufferOfTheAskedCapacity) {
    CRefString original("abc");
    CRefString s(original);
    char* text = s.GetBuffer(10);
    EXPECT_NE(text, static_cast<const char*>(original));
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(HeaderOf(s).capacity, 10u);
    EXPECT_EQ(HeaderOf(s).length, 3u);
    EXPECT_EQ(HeaderOf(s).refs, 1);
    EXPECT_EQ(HeaderOf(original).refs, 1);

    std::strcpy(text, "ab");
    // ReleaseBuffer(-1) measures up to the NUL that strcpy wrote, giving length 2.
    // ReleaseBuffer(20) asks for more than the capacity and is clamped to 10, with a NUL at index
    // 10.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 2u);
    s.ReleaseBuffer(20);
    EXPECT_EQ(s.GetLength(), 10u);
    EXPECT_EQ(s[10], '\0');
    EXPECT_STREQ(original, "abc");

    // A smaller request keeps the buffer.
    EXPECT_EQ(s.GetBuffer(4), static_cast<const char*>(s));
    // Asking for 4 when the buffer already holds 10 returns the same pointer and leaves the
    // capacity unchanged.
    EXPECT_EQ(HeaderOf(s).capacity, 10u);
}

TEST(RefStringTest, ReleaseBufferStopsAtTheCapacityWhenTheNulIsMissing) {
    CRefString s;
    char* text = s.GetBuffer(4);
    // The four bytes fill the whole capacity with no NUL. ReleaseBuffer(-1) stops at the capacity,
    // 4, and the STREQ relies on a terminator slot just past it.
    std::memcpy(text, "wxyz", 4);
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 4u);
    EXPECT_STREQ(s, "wxyz");
}

// With an empty side neither < nor > holds, so "" and "abc" are unordered though unequal. "abc" >
// "ABC" because 'a' sorts after 'A' by byte value, though EqualsNoCase holds. "b" > "abc" because
// the first character decides. The const char* overloads of == and EqualsNoCase are checked
// against the same expectations.
TEST(RefStringTest, ComparisonsFollowTheEmptyRules) {
    struct Case {
        const char* left;
        const char* right;
        bool equal;
        bool equalNoCase;
        bool less;
        bool greater;
    };
    const Case cases[] = {
        {"abc", "abc", true, true, false, false},  {"abc", "ABC", false, true, false, true},
        {"abc", "abd", false, false, true, false}, {"b", "abc", false, false, false, true},
        {"", "", true, true, false, false},        {"", "abc", false, false, false, false},
        {"abc", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        CRefString left(c.left);
        CRefString right(c.right);
        EXPECT_EQ(left == right, c.equal);
        EXPECT_EQ(left.EqualsNoCase(right), c.equalNoCase);
        EXPECT_EQ(left == c.right, c.equal);
        EXPECT_EQ(left.EqualsNoCase(c.right), c.equalNoCase);
        EXPECT_EQ(left < right, c.less);
        EXPECT_EQ(left > right, c.greater);
    }
}

TEST(RefStringTest, ComparisonWithNullAndWithAnEmptyPrivateBuffer) {
    CRefString empty;
    CRefString text("x");
    CRefString emptyPrivate(8);
    // A null pointer compares equal to the empty string and unequal to any text, with or without
    // case.
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty.EqualsNoCase(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(text == static_cast<const char*>(nullptr));
    EXPECT_FALSE(text.EqualsNoCase(static_cast<const char*>(nullptr)));
    // A private buffer of capacity 8 and length 0 compares as empty: it equals the shared empty
    // string and is unordered against "x".
    EXPECT_TRUE(emptyPrivate == empty);
    EXPECT_TRUE(emptyPrivate == "");
    EXPECT_FALSE(emptyPrivate < text);
    EXPECT_FALSE(text > emptyPrivate);
    // Sharing one buffer is equality even for texts that are otherwise not ordered.
    CRefString copy(text);
    EXPECT_TRUE(copy == text);
    EXPECT_FALSE(copy < text);
}

// The hash rotates left by 8 and XORs in the next character. For "abcde", "abcd" gives 0x61626364;
// rotating gives 0x62636461, and XOR with 'e' (0x65) gives 0x62636404.
TEST(RefStringTest, HashRotatesEachCharacterIntoTheLowByte) {
    EXPECT_EQ(CRefString("abc").GetHash(), 0x00616263u);
    // After four characters the first one comes round and is XORed with the fifth.
    EXPECT_EQ(CRefString("abcde").GetHash(), 0x62636404u);
    // "\xff" hashes to 0xFF, so each character enters as an unsigned byte without sign extension.
    // The empty string hashes to 0.
    EXPECT_EQ(CRefString("\xff").GetHash(), 0xFFu);
    EXPECT_EQ(CRefString().GetHash(), 0u);
}

// A negative start counts as 0, so Mid(-3, 2) gives "wx". A start at or past the length, or a
// negative count, gives an empty result. A count that runs past the end stops at the end, and Left
// and Right clamp the same way.
TEST(RefStringTest, CuttingClampsItsArguments) {
    const CRefString s("wxyz");
    struct Case {
        const char* name;
        CRefString result;
        const char* expected;
    };
    const Case cases[] = {
        {"Mid(1, 2)", s.Mid(1, 2), "xy"},   {"Mid(5, 3)", s.Mid(5, 3), ""},     {"Mid(4, 1)", s.Mid(4, 1), ""},
        {"Mid(2, 10)", s.Mid(2, 10), "yz"}, {"Mid(-3, 2)", s.Mid(-3, 2), "wx"}, {"Mid(1, -1)", s.Mid(1, -1), ""},
        {"Mid(1)", s.Mid(1), "xyz"},        {"Mid(9)", s.Mid(9), ""},           {"Left(2)", s.Left(2), "wx"},
        {"Left(-1)", s.Left(-1), ""},       {"Left(10)", s.Left(10), "wxyz"},   {"Right(3)", s.Right(3), "xyz"},
        {"Right(10)", s.Right(10), "wxyz"}, {"Right(0)", s.Right(0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.result, c.expected);
        EXPECT_EQ(c.result.GetLength(), std::strlen(c.expected));
        // Every empty cut must be the shared empty pointer, not an allocated zero-length buffer.
        if (c.expected[0] == '\0') {
            EXPECT_EQ(static_cast<const char*>(c.result), EmptyPointer());
        }
    }
    EXPECT_STREQ(s, "wxyz");
}

// Each concatenation allocates exactly the combined length, with one holder. A null operand adds
// nothing.
TEST(RefStringTest, ConcatenationAllocatesTheExactLength) {
    const CRefString left("ab");
    const CRefString right("cde");
    struct Case {
        const char* name;
        CRefString result;
        const char* expected;
    };
    const Case cases[] = {
        {"string + string", left + right, "abcde"}, {"string + text", left + "xy", "abxy"},
        {"text + string", "xy" + right, "xycde"},   {"string + char", left + '!', "ab!"},
        {"char + string", '!' + right, "!cde"},     {"string + null", left + static_cast<const char*>(nullptr), "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.result, c.expected);
        EXPECT_EQ(HeaderOf(c.result).capacity, std::strlen(c.expected));
        EXPECT_EQ(HeaderOf(c.result).refs, 1);
    }
    // An empty string plus "" gives the shared empty pointer, so no buffer is allocated.
    EXPECT_EQ(static_cast<const char*>(CRefString() + ""), EmptyPointer());
    EXPECT_STREQ(left, "ab");
    EXPECT_STREQ(right, "cde");
}

// Built with capacity 8, s appends "abc" and then 'd' in place, so the pointer stays the same.
TEST(RefStringTest, AppendingUsesSpareCapacityOnlyInAPrivateBuffer) {
    CRefString s(8);
    s += "abc";
    const char* buffer = s;
    s += 'd';
    EXPECT_EQ(static_cast<const char*>(s), buffer);
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(s.GetLength(), 4u);

    CRefString holder(s);
    s += "e";
    // Once holder shares the buffer, appending "e" must allocate a new buffer of exactly 5, and
    // holder keeps "abcd".
    EXPECT_NE(static_cast<const char*>(s), buffer);
    EXPECT_STREQ(s, "abcde");
    EXPECT_STREQ(holder, "abcd");
    EXPECT_EQ(HeaderOf(s).capacity, 5u);

    // Without spare room every append allocates the exact new size.
    s += CRefString("fg");
    EXPECT_STREQ(s, "abcdefg");
    EXPECT_EQ(HeaderOf(s).capacity, 7u);
    // Appending null or "" leaves the text as it was.
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_STREQ(s, "abcdefg");
}

// Here the text being appended or assigned points into the string's own buffer. s += s doubles it;
// assigning from s + 6 takes its second half; appending from s + 4 adds "ef".
TEST(RefStringTest, TextsFromTheStringsOwnBufferStayReadable) {
    CRefString s("abcdef");
    s += s;
    EXPECT_STREQ(s, "abcdefabcdef");
    s = static_cast<const char*>(s) + 6;
    EXPECT_STREQ(s, "abcdef");
    s += static_cast<const char*>(s) + 4;
    EXPECT_STREQ(s, "abcdefef");

    CRefString spare(16);
    spare += "xyz";
    // With spare room the append writes into the same buffer it reads "yz" from. The result
    // "xyzyz" shows that the source is read as it was before the append.
    spare += static_cast<const char*>(spare) + 1;
    EXPECT_STREQ(spare, "xyzyz");
}

// Eight threads each copy the shared const string twice and change their copies: even threads
// uppercase theirs and odd ones append a character, and every thread reverses its second copy.
// Each thread counts faults in its own slot, so the counters need no locking.
TEST(RefStringTest, CopiesOnSeveralThreadsStayIsolated) {
    const CRefString shared("caller 0123456789");
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &faults, t] {
            for (int round = 0; round < kRounds; ++round) {
                CRefString mine(shared);
                CRefString second;
                second = mine;
                if (t % 2 == 0) {
                    mine.MakeUpper();
                } else {
                    mine += static_cast<char>('a' + t);
                }
                second.MakeReverse();
                if (!(shared == "caller 0123456789"))
                    ++faults[t];
                // Reversed, "caller 0123456789" has 17 characters and starts with '9'.
                if (second.GetLength() != 17 || second[0] != '9')
                    ++faults[t];
                if (t % 2 == 0 && !(mine == "CALLER 0123456789"))
                    ++faults[t];
                if (t % 2 != 0 && mine.GetLength() != 18)
                    ++faults[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    // After the joins the shared buffer's count is back to 1, so every copy made on any thread
    // released its share.
    EXPECT_EQ(HeaderOf(shared).refs, 1);
}

}  // namespace
