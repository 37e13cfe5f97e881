// Tests of the field tag helpers: packing, text form, indexed and decimal tags.
#include "foundation/RecordTag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// MakeTag packs up to four characters big-endian into one uint32. Characters that are missing
// leave zero bytes, so "AB" gives 0x41420000, and characters past the fourth are dropped, so
// "ABCDEF" packs as "ABCD". Both "" and nullptr give 0. The "\xff\x80xy" case checks that high
// characters land as plain bytes and do not sign-extend into the bytes beside them.
TEST(RecordTagTest, MakeTagPacksTheFirstFourCharactersHighByteFirst) {
    struct Case {
        const char* text;
        uint32_t tag;
    };
    const Case cases[] = {
        {"RES_", 0x5245535Fu}, {"AB", 0x41420000u},         {"ABCDEF", 0x41424344u}, {"", 0u},
        {nullptr, 0u},         {"\xff\x80xy", 0xFF807879u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(MakeTag(c.text), c.tag);
    }
}

TEST(RecordTagTest, TagToTextIsTheInverseOfMakeTag) {
    // The buffer is filled with 'x' first, so the memcmp on all five bytes shows that TagToText
    // writes the four characters and a terminator, with the zero bytes of a short tag written as
    // NULs.
    char text[5];
    std::memset(text, 'x', sizeof text);
    TagToText(MakeTag("PNUM"), text);
    EXPECT_STREQ(text, "PNUM");
    TagToText(0x41420000u, text);
    EXPECT_EQ(std::memcmp(text, "AB\0\0\0", 5), 0);
}

// The index is written as 7-bit groups, lowest group first, each stored as 0x80 plus the group.
// For 0x80, the low seven bits are 0 and the next group is 1, which gives "\x80\x81\x80\x80". The
// index is limited to 0x1FFFFF even without a prefix. A prefix takes bytes from the front: "AB"
// leaves room for two groups, and "ABCDE" is cut to "ABCD" with no index at all.
TEST(RecordTagTest, MakeIndexedTagSpreadsTheIndexOverSevenBitGroups) {
    struct Case {
        int32_t index;
        const char* prefix;
        const char* expected;  // four bytes, or null for a refused index
    };
    const Case cases[] = {
        {0, nullptr, "\x80\x80\x80\x80"},
        {0, "", "\x80\x80\x80\x80"},
        {1, nullptr, "\x81\x80\x80\x80"},
        {0x80, nullptr, "\x80\x81\x80\x80"},
        {0x1FFFFF, "P", "P\xff\xff\xff"},
        {5, "H", "H\x85\x80\x80"},
        // Two prefix characters leave room for 14 bits; the rest are dropped.
        {0x1FFFFF, "AB", "AB\xff\xff"},
        {3, "ABCDE", "ABCD"},
        {0x200000, nullptr, nullptr},
        {-1, "P", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        char text[5];
        std::memset(text, 'x', sizeof text);
        const char* result = MakeIndexedTag(c.index, text, c.prefix);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
            // A refused index, too large or negative, returns nullptr before any byte of the
            // buffer is touched.
            EXPECT_EQ(std::memcmp(text, "xxxxx", 5), 0) << "a refused index writes nothing";
            continue;
        }
        ASSERT_EQ(result, text);
        EXPECT_EQ(std::memcmp(text, c.expected, 4), 0);
        EXPECT_EQ(text[4], '\0');
    }
}

TEST(RecordTagTest, IndexedTagsOfDifferentIndexesDiffer) {
    char first[5];
    char second[5];
    // 1000 and 1001 differ only in their lowest 7-bit group, so the tags differ in the byte right
    // after the prefix.
    ASSERT_NE(MakeIndexedTag(1000, first, "P"), nullptr);
    ASSERT_NE(MakeIndexedTag(1001, second, "P"), nullptr);
    EXPECT_NE(MakeTag(first), MakeTag(second));
}

// The digits are zero-padded to fill what the prefix leaves, so "A" leaves three places and 5
// becomes "A005". A number with more digits than places gives tag 0: 100 after "AB", or 10000 with
// no prefix. A prefix of four or more characters also gives 0, even for the number 0.
TEST(RecordTagTest, MakeDecimalTagFillsTheRestWithDigits) {
    struct Case {
        const char* prefix;
        uint32_t number;
        const char* expected;  // the four characters, or null for tag 0
    };
    const Case cases[] = {
        {"A", 5, "A005"},   {"AB", 42, "AB42"},        {"AB", 99, "AB99"}, {"AB", 100, nullptr}, {nullptr, 7, "0007"},
        {"", 9999, "9999"}, {nullptr, 10000, nullptr}, {"ABC", 9, "ABC9"}, {"ABCD", 0, nullptr}, {"ABCDE", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix != nullptr ? c.prefix : "(null)") + " " + std::to_string(c.number));
        EXPECT_EQ(MakeDecimalTag(c.prefix, c.number), c.expected != nullptr ? MakeTag(c.expected) : 0u);
    }
}

}  // namespace
