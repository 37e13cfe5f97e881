// Tests of CTaggedRecord in memory: typed fields, replacement, growth, lookup, removal, copies and limits.
#include "foundation/TaggedRecord.h"
#include "testing/Sanitized.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::kSanitizedBuild;

// The four tags shared by the tests, each built by MakeTag from four characters; the order checks
// list them side by side, so they must differ from one another.
const uint32_t kRes = MakeTag("RES_");
const uint32_t kKey = MakeTag("KEY_");
const uint32_t kPnum = MakeTag("PNUM");
const uint32_t kLine = MakeTag("LINE");

// Walks the fields by index: GetTagAt fills `tag` and returns true while the index is below the
// field count, so the loop stops at the first false and the vector gives the record's field order.
// With no fields, the result is empty.
std::vector<uint32_t> TagsInOrder(const CTaggedRecord& record) {
    std::vector<uint32_t> tags;
    uint32_t tag = 0;
    for (size_t i = 0; record.GetTagAt(i, tag); ++i)
        tags.push_back(tag);
    return tags;
}

// Stores one field of each of eight types, then asks every getter about every field, so each
// getter is shown to answer only for its own type.
TEST(TaggedRecordTest, EachTypeIsReadOnlyThroughItsOwnGetter) {
    CTaggedRecord record;
    const uint8_t bytes[] = {1, 2, 3};
    const uint16_t words[] = {0xFFFF, 2};
    const uint32_t dwords[] = {0xDEADBEEF};
    CTaggedRecord inner;
    inner.SetInt(kRes, 5);
    ASSERT_TRUE(record.SetInt(MakeTag("INT_"), -7));
    ASSERT_TRUE(record.SetString(MakeTag("TEXT"), "hello"));
    ASSERT_TRUE(record.SetBlob(MakeTag("BLOB"), 3, bytes));
    ASSERT_TRUE(record.SetWordArray(MakeTag("WRDS"), 2, words));
    ASSERT_TRUE(record.SetDwordArray(MakeTag("DWDS"), 1, dwords));
    ASSERT_TRUE(record.SetRecord(MakeTag("RECD"), &inner));
    ASSERT_TRUE(record.SetByte(MakeTag("BYTE"), 200));
    ASSERT_TRUE(record.SetWord(MakeTag("WORD"), 60000));

    // What each tag should report: its type code, its length in elements and what GetNumber reads
    // from it.
    struct Case {
        const char* tag;
        uint8_t type;
        size_t length;
        int32_t number;
    };
    // Type codes 1 to 8 follow the setter calls above. "hello" has length 6 because the
    // terminating zero is counted, while the scalars and the nested record report 0. GetNumber
    // gives a value only for INT_, BYTE and WORD, the types that hold one number.
    const Case cases[] = {
        {"INT_", 1, 0, -7}, {"TEXT", 2, 6, 0}, {"BLOB", 3, 3, 0},   {"WRDS", 4, 2, 0},
        {"DWDS", 5, 1, 0},  {"RECD", 6, 0, 0}, {"BYTE", 7, 0, 200}, {"WORD", 8, 0, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        uint32_t tag = MakeTag(c.tag);
        EXPECT_EQ(record.GetFieldType(tag), c.type);
        EXPECT_EQ(record.GetFieldLength(tag), c.length);
        EXPECT_EQ(record.GetNumber(tag), c.number);
        EXPECT_TRUE(record.HasField(tag));
        // Every stored value is nonzero or non-null, so a nonzero result means the getter accepted
        // the field; each getter must accept only a matching type code and give 0 or nullptr for
        // the other seven.
        EXPECT_EQ(record.GetInt(tag) != 0, c.type == 1);
        EXPECT_EQ(record.GetByte(tag) != 0, c.type == 7);
        EXPECT_EQ(record.GetWord(tag) != 0, c.type == 8);
        EXPECT_EQ(record.GetString(tag) != nullptr, c.type == 2);
        EXPECT_EQ(record.GetBlob(tag) != nullptr, c.type == 3);
        EXPECT_EQ(record.GetWordArray(tag) != nullptr, c.type == 4);
        EXPECT_EQ(record.GetDwordArray(tag) != nullptr, c.type == 5);
        EXPECT_EQ(record.GetRecord(tag) != nullptr, c.type == 6);
        // Only the 8-bit field counts as a boolean; the int and the word fields, nonzero as they
        // are, give false.
        EXPECT_EQ(record.TestBool(tag), c.type == 7);
    }
    EXPECT_STREQ(record.GetString(MakeTag("TEXT")), "hello");
    EXPECT_EQ(record.GetBlob(MakeTag("BLOB"))[2], 3);
    EXPECT_EQ(record.GetWordArray(MakeTag("WRDS"))[0], 0xFFFF);
    EXPECT_EQ(record.GetDwordArray(MakeTag("DWDS"))[0], 0xDEADBEEFu);
    EXPECT_EQ(record.GetRecord(MakeTag("RECD"))->GetInt(kRes), 5);
    EXPECT_EQ(record.GetByte(MakeTag("BYTE")), 200);
    EXPECT_EQ(record.GetWord(MakeTag("WORD")), 60000);
    // An absent tag is not an error: it reports type 0 and length 0.
    EXPECT_FALSE(record.HasField(kPnum));
    EXPECT_EQ(record.GetFieldType(kPnum), 0);
    EXPECT_EQ(record.GetFieldLength(kPnum), 0u);
}

// SetBoolFromInt stores a byte field holding 1 for any nonzero int, negative ones included, and 0
// for zero.
TEST(TaggedRecordTest, ByteAndBooleanSetters) {
    CTaggedRecord record;
    record.SetBoolFromInt(kRes, -5);
    EXPECT_EQ(record.GetByte(kRes), 1);
    EXPECT_TRUE(record.TestBool(kRes));
    record.SetBoolFromInt(kRes, 0);
    EXPECT_FALSE(record.TestBool(kRes));
    EXPECT_EQ(record.GetFieldType(kRes), kFieldByte);
    // A 16-bit field is no boolean.
    record.SetWord(kKey, 1);
    EXPECT_FALSE(record.TestBool(kKey));
}

// A null source still creates a field of the requested type. Only SetRecord refuses one, so the
// count ends at three.
TEST(TaggedRecordTest, NullSourcesGiveEmptyOrZeroedFields) {
    CTaggedRecord record;
    ASSERT_TRUE(record.SetString(kRes, nullptr));
    EXPECT_EQ(record.GetFieldType(kRes), kFieldString);
    EXPECT_EQ(record.GetFieldLength(kRes), 0u);
    // An empty string field hands back nullptr, not an empty text.
    EXPECT_EQ(record.GetString(kRes), nullptr);

    // A null array source with a count of 3 gives three elements, each zero.
    ASSERT_TRUE(record.SetDwordArray(kKey, 3, nullptr));
    ASSERT_NE(record.GetDwordArray(kKey), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(record.GetDwordArray(kKey)[i], 0u);

    ASSERT_TRUE(record.SetBlob(kPnum, 0, nullptr));
    EXPECT_EQ(record.GetFieldType(kPnum), kFieldBlob);
    EXPECT_EQ(record.GetBlob(kPnum), nullptr);

    // With no record to copy, nothing is stored and false is returned.
    EXPECT_FALSE(record.SetRecord(kLine, nullptr));
    EXPECT_FALSE(record.HasField(kLine));
    EXPECT_EQ(record.GetFieldCount(), 3u);
}

// Each tag is set twice, the second time with another type; the field keeps its first place, so
// the order stays kRes, kKey, kPnum.
TEST(TaggedRecordTest, SettingAPresentTagReplacesTheFieldInPlace) {
    CTaggedRecord record;
    record.SetInt(kRes, 1);
    ASSERT_TRUE(record.SetString(kKey, "first"));
    record.SetInt(kPnum, 3);
    ASSERT_TRUE(record.SetString(kRes, "now a text"));
    ASSERT_TRUE(record.SetWordArray(kKey, 2, nullptr));
    record.SetWord(kPnum, 9);
    EXPECT_EQ(TagsInOrder(record), (std::vector<uint32_t>{kRes, kKey, kPnum}));
    EXPECT_STREQ(record.GetString(kRes), "now a text");
    // The old int is gone with the type change; GetInt on the string field reads 0.
    EXPECT_EQ(record.GetInt(kRes), 0);
    EXPECT_EQ(record.GetFieldLength(kKey), 2u);
    // GetInt does not convert; GetNumber reads every scalar type.
    EXPECT_EQ(record.GetInt(kPnum), 0);
    EXPECT_EQ(record.GetNumber(kPnum), 9);
}

// Each setter here takes its new value from the very storage it replaces, and the value must
// survive the replacement.
TEST(TaggedRecordTest, SettingAFieldFromItsOwnDataKeepsTheValue) {
    CTaggedRecord record;
    ASSERT_TRUE(record.SetString(kRes, "caller"));
    ASSERT_TRUE(record.SetString(kRes, record.GetString(kRes)));
    EXPECT_STREQ(record.GetString(kRes), "caller");

    const uint16_t words[] = {4, 5};
    ASSERT_TRUE(record.SetWordArray(kKey, 2, words));
    ASSERT_TRUE(record.SetWordArray(kKey, 2, record.GetWordArray(kKey)));
    EXPECT_EQ(record.GetWordArray(kKey)[1], 5);

    CTaggedRecord inner;
    inner.SetInt(kLine, 8);
    ASSERT_TRUE(record.SetRecord(kPnum, &inner));
    ASSERT_TRUE(record.SetRecord(kPnum, record.GetRecord(kPnum)));
    EXPECT_EQ(record.GetRecord(kPnum)->GetInt(kLine), 8);
    // The record is stored inside itself as a copy of how it stood then, so the nested kPnum
    // record is reached one level down through kLine.
    ASSERT_TRUE(record.SetRecord(kLine, &record));
    EXPECT_EQ(record.GetRecord(kLine)->GetRecord(kPnum)->GetInt(kLine), 8);
}

// Element setters write only when the tag is present, the field's type matches the element width
// and the index is below the field length.
TEST(TaggedRecordTest, ElementSettersWriteOnlyInsideAMatchingField) {
    CTaggedRecord record;
    ASSERT_TRUE(record.SetBlob(MakeTag("BLOB"), 2, nullptr));
    ASSERT_TRUE(record.SetWordArray(MakeTag("WRDS"), 2, nullptr));
    ASSERT_TRUE(record.SetDwordArray(MakeTag("DWDS"), 2, nullptr));
    record.SetInt(MakeTag("INT_"), 0);

    auto setByte = [&](const char* tag, size_t index) { return record.SetByteAt(MakeTag(tag), index, 0xAB); };
    auto setWord = [&](const char* tag, size_t index) { return record.SetWordAt(MakeTag(tag), index, 0xABCD); };
    auto setDword = [&](const char* tag, size_t index) { return record.SetDwordAt(MakeTag(tag), index, 0xABCDEF01); };

    EXPECT_TRUE(setByte("BLOB", 1));
    EXPECT_TRUE(setWord("WRDS", 0));
    EXPECT_TRUE(setDword("DWDS", 1));
    EXPECT_EQ(record.GetBlob(MakeTag("BLOB"))[1], 0xAB);
    EXPECT_EQ(record.GetWordArray(MakeTag("WRDS"))[0], 0xABCD);
    EXPECT_EQ(record.GetDwordArray(MakeTag("DWDS"))[1], 0xABCDEF01u);

    // Each array has two elements, so index 2 is one past the end and is refused.
    EXPECT_FALSE(setByte("BLOB", 2));
    EXPECT_FALSE(setWord("WRDS", 2));
    EXPECT_FALSE(setDword("DWDS", 2));
    // A width that does not match the field's type is refused, as is an absent tag.
    EXPECT_FALSE(setByte("WRDS", 0));
    EXPECT_FALSE(setWord("DWDS", 0));
    EXPECT_FALSE(setDword("INT_", 0));
    EXPECT_FALSE(setByte("NONE", 0));
    // Refused writes change nothing: BLOB[0] is still the zero from its null source, and INT_
    // still holds 0.
    EXPECT_EQ(record.GetBlob(MakeTag("BLOB"))[0], 0);
    EXPECT_EQ(record.GetInt(MakeTag("INT_")), 0);
}

// Room for two fields and no growth: a third new tag is refused whatever its type, and the first
// two keep their order.
TEST(TaggedRecordTest, ARecordThatCannotGrowRefusesTheFieldAfterItsCapacity) {
    CTaggedRecord record(2, 0);
    EXPECT_TRUE(record.SetInt(kRes, 1));
    EXPECT_TRUE(record.SetInt(kKey, 2));
    EXPECT_FALSE(record.SetInt(kPnum, 3));
    EXPECT_FALSE(record.SetString(kPnum, "x"));
    EXPECT_EQ(TagsInOrder(record), (std::vector<uint32_t>{kRes, kKey}));
    // Replacing a present field needs no room.
    EXPECT_TRUE(record.SetInt(kKey, 5));
    EXPECT_EQ(record.GetInt(kKey), 5);

    // Starting with room for one, the record grows as needed: seven fields fit and each keeps its
    // value.
    CTaggedRecord growing(1, 2);
    for (int i = 0; i < 7; ++i)
        growing.SetInt(MakeDecimalTag("F", i), i);
    EXPECT_EQ(growing.GetFieldCount(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(growing.GetInt(MakeDecimalTag("F", i)), i);
}

// RemoveField returns true only when the tag was there; later fields move up, so kKey and kPnum
// keep their order and values.
TEST(TaggedRecordTest, RemoveFieldClosesTheGapAndKeepsTheOrder) {
    CTaggedRecord record(3, 0);
    ASSERT_TRUE(record.SetString(kRes, "gone"));
    record.SetInt(kKey, 2);
    record.SetInt(kPnum, 3);
    EXPECT_TRUE(record.RemoveField(kRes));
    EXPECT_FALSE(record.RemoveField(kRes));
    EXPECT_EQ(TagsInOrder(record), (std::vector<uint32_t>{kKey, kPnum}));
    EXPECT_EQ(record.GetInt(kPnum), 3);
    // The freed last place takes a new field even though the record cannot grow.
    EXPECT_TRUE(record.SetWord(kLine, 4));
    EXPECT_EQ(TagsInOrder(record), (std::vector<uint32_t>{kKey, kPnum, kLine}));
    // A word is a scalar, so its length is 0 even though it is 16 bits wide.
    EXPECT_EQ(record.GetFieldLength(kLine), 0u);
    EXPECT_EQ(record.GetWord(kLine), 4);

    // RemoveAll drops every field but keeps room for three, so three new tags fit and a fourth is
    // refused.
    record.RemoveAll();
    EXPECT_EQ(record.GetFieldCount(), 0u);
    EXPECT_FALSE(record.HasField(kKey));
    EXPECT_TRUE(record.SetInt(kRes, 1));
    EXPECT_TRUE(record.SetInt(kKey, 1));
    EXPECT_TRUE(record.SetInt(kPnum, 1));
    EXPECT_FALSE(record.SetInt(kLine, 1)) << "RemoveAll keeps the capacity, it does not grow it";
}

// MakeIndexedTag writes four characters and a terminator into the five-byte buffer and returns
// non-null on success; GetTagTextAt likewise fills five bytes.
TEST(TaggedRecordTest, TagTextStopsAtTheFirstCharacterThatIsNotPrintable) {
    CTaggedRecord record;
    char indexed[5];
    ASSERT_NE(MakeIndexedTag(12, indexed, "P"), nullptr);
    record.SetInt(MakeTag(indexed), 1);
    record.SetInt(kRes, 2);
    // A tag given as a raw number rather than through MakeTag; only the characters before its
    // first unprintable one come back as text.
    record.SetInt(0x41004243u, 3);

    char text[5];
    ASSERT_TRUE(record.GetTagTextAt(0, text));
    EXPECT_STREQ(text, "P");
    ASSERT_TRUE(record.GetTagTextAt(1, text));
    EXPECT_STREQ(text, "RES_");
    ASSERT_TRUE(record.GetTagTextAt(2, text));
    EXPECT_STREQ(text, "A");
    // With three fields, index 3 is past the end, so both lookups by index return false.
    EXPECT_FALSE(record.GetTagTextAt(3, text));
    uint32_t tag = 0;
    EXPECT_FALSE(record.GetTagAt(3, tag));
}

// The ByName and ByTagString forms take the four characters of the tag as text and act on the same
// field as the tag forms.
TEST(TaggedRecordTest, ByNameFormsPackTheNameAsATag) {
    CTaggedRecord record;
    EXPECT_TRUE(record.SetIntByName("RES_", 12));
    EXPECT_EQ(record.GetInt(kRes), 12);
    record.SetWord(kKey, 7);
    // Unlike GetInt, the by-text int getter reads the 16-bit field, 7.
    EXPECT_EQ(record.GetIntByTagString("KEY_"), 7);
    ASSERT_TRUE(record.SetStringByName("PNUM", "5551234"));
    EXPECT_STREQ(record.GetStringByName("PNUM"), "5551234");
    const uint16_t words[] = {1, 2};
    const uint32_t dwords[] = {1, 2, 3};
    ASSERT_TRUE(record.SetWordArrayByName("WRDS", 2, words));
    ASSERT_TRUE(record.SetDwordArrayByTagString("OREF", 3, dwords));
    EXPECT_EQ(record.GetWordArrayByName("WRDS")[1], 2);
    EXPECT_EQ(record.GetDwordArrayByTagString("OREF")[2], 3u);
    EXPECT_TRUE(record.HasTag("OREF"));
    EXPECT_FALSE(record.HasTag("NONE"));
}

// Copies must share no storage: changes to the copy's text and to its nested record leave the
// original as it was.
TEST(TaggedRecordTest, CopiesAreDeepAndIndependent) {
    CTaggedRecord inner;
    ASSERT_TRUE(inner.SetString(kPnum, "inner"));
    CTaggedRecord original(2, 4);
    original.SetId(1000);
    ASSERT_TRUE(original.SetString(kRes, "text"));
    ASSERT_TRUE(original.SetRecord(kKey, &inner));
    original.SetByte(kLine, 0x80);

    CTaggedRecord copy(original);
    ASSERT_TRUE(copy.SetString(kRes, "changed"));
    ASSERT_TRUE(copy.GetRecord(kKey)->SetString(kPnum, "changed too"));
    EXPECT_STREQ(original.GetString(kRes), "text");
    EXPECT_STREQ(original.GetRecord(kKey)->GetString(kPnum), "inner");
    // The copy takes the id and the 0x80 byte as well as the fields.
    EXPECT_EQ(copy.GetId(), 1000u);
    EXPECT_EQ(copy.GetByte(kLine), 0x80);
    EXPECT_EQ(TagsInOrder(copy), TagsInOrder(original));

    CTaggedRecord assigned(1, 0);
    assigned.SetInt(kPnum, 1);
    // Assignment drops the target's own fields, so kPnum is gone and the order equals the
    // original's.
    assigned = original;
    EXPECT_FALSE(assigned.HasField(kPnum));
    EXPECT_EQ(TagsInOrder(assigned), TagsInOrder(original));
    // The capacity and grow-by come along: the copy grows as the original does.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(assigned.SetInt(MakeDecimalTag("G", i), i));

    // Assigning a record to itself and assigning from nullptr both leave the content unchanged.
    const CTaggedRecord& same = assigned;
    assigned = same;
    EXPECT_STREQ(assigned.GetString(kRes), "text");
    assigned.Assign(nullptr);
    EXPECT_STREQ(assigned.GetString(kRes), "text");
}

// The source sits inside the target, so the target's own changes must not spoil the fields being
// read.
TEST(TaggedRecordTest, AssigningAndCopyingFromANestedRecordOfItself) {
    CTaggedRecord inner;
    inner.SetInt(kLine, 4);
    CTaggedRecord deeper;
    deeper.SetInt(kPnum, 6);
    ASSERT_TRUE(inner.SetRecord(kKey, &deeper));
    CTaggedRecord record;
    record.SetInt(kRes, 1);
    ASSERT_TRUE(record.SetRecord(kKey, &inner));

    CTaggedRecord copyFrom(record);
    // CopyFields from the nested record adds kLine, replaces kKey with the inner record's kKey
    // (the one holding 6) and leaves kRes alone.
    copyFrom.CopyFields(*copyFrom.GetRecord(kKey));
    EXPECT_EQ(copyFrom.GetInt(kLine), 4);
    EXPECT_EQ(copyFrom.GetRecord(kKey)->GetInt(kPnum), 6);
    EXPECT_EQ(copyFrom.GetInt(kRes), 1);

    // Assign takes on the nested record's content: kLine is 4, kKey leads to 6, and kRes is gone.
    record.Assign(record.GetRecord(kKey));
    EXPECT_EQ(record.GetInt(kLine), 4);
    EXPECT_FALSE(record.HasField(kRes));
    EXPECT_EQ(record.GetRecord(kKey)->GetInt(kPnum), 6);
}

// CopyFields merges: the present kKey is replaced in place by the string, kPnum is added at the
// end and kRes stays.
TEST(TaggedRecordTest, CopyFieldsReplacesPresentTagsAndAppendsOthers) {
    CTaggedRecord target;
    target.SetInt(kRes, 1);
    target.SetInt(kKey, 2);
    CTaggedRecord source;
    source.SetId(77);
    ASSERT_TRUE(source.SetString(kKey, "two"));
    source.SetWord(kPnum, 3);
    target.CopyFields(source);
    EXPECT_EQ(TagsInOrder(target), (std::vector<uint32_t>{kRes, kKey, kPnum}));
    EXPECT_STREQ(target.GetString(kKey), "two");
    EXPECT_EQ(target.GetWord(kPnum), 3);
    EXPECT_EQ(target.GetId(), 0u) << "CopyFields copies fields, not the id";
}

// A string's length counts its terminator, so kMaxFieldElements - 1 characters give length
// kMaxFieldElements; one more character is refused.
TEST(TaggedRecordTest, SizeLimitsOfTextsArraysAndBlocks) {
    CTaggedRecord record;
    std::string longest(CTaggedRecord::kMaxFieldElements - 1, 'x');
    std::string tooLong(CTaggedRecord::kMaxFieldElements, 'x');
    ASSERT_TRUE(record.SetString(kRes, longest.c_str()));
    EXPECT_EQ(record.GetFieldLength(kRes), CTaggedRecord::kMaxFieldElements);
    EXPECT_FALSE(record.SetString(kRes, tooLong.c_str()));
    EXPECT_EQ(record.GetFieldLength(kRes), CTaggedRecord::kMaxFieldElements) << "a refused text changes nothing";

    // Arrays and blocks take up to kMaxFieldElements elements; a refused one adds no field, and a
    // later call within the limit succeeds.
    const size_t most = CTaggedRecord::kMaxFieldElements;
    EXPECT_TRUE(record.SetBlob(kKey, most, nullptr));
    EXPECT_EQ(record.GetFieldLength(kKey), most);
    EXPECT_FALSE(record.SetBlob(kPnum, most + 1, nullptr));
    EXPECT_FALSE(record.SetWordArray(kPnum, most + 1, nullptr));
    EXPECT_FALSE(record.SetDwordArray(kPnum, most + 1, nullptr));
    EXPECT_FALSE(record.HasField(kPnum));
    EXPECT_TRUE(record.SetDwordArray(kPnum, most, nullptr));
    EXPECT_EQ(record.GetFieldLength(kPnum), most);
}

TEST(TaggedRecordTest, TheFieldCountStopsBelow65536) {
    // Every new tag is looked up among all fields first, so filling a record
    // costs about two billion comparisons: too slow for instrumented builds.
    if (kSanitizedBuild)
        GTEST_SKIP() << "quadratic fill skipped under a sanitizer";
    // The capacity is set one above kMaxFields, so the refusal below comes from the field limit
    // and not from room; the tags are plain numbers from 0 up.
    CTaggedRecord record(CTaggedRecord::kMaxFields + 1, 0);
    for (uint32_t i = 0; i < CTaggedRecord::kMaxFields; ++i) {
        ASSERT_TRUE(record.SetInt(i, 1)) << i;
    }
    EXPECT_EQ(record.GetFieldCount(), CTaggedRecord::kMaxFields);
    EXPECT_FALSE(record.SetInt(CTaggedRecord::kMaxFields, 1));
    EXPECT_EQ(record.GetFieldCount(), CTaggedRecord::kMaxFields);
}

}  // namespace
