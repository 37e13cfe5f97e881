// Tests of the record wire form: golden bytes, round trips, and refusal of bad input.
#include "foundation/TaggedRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Tags built from text at namespace scope; the golden byte tables below spell out the same four
// characters.
const uint32_t kRes = MakeTag("RES_");
const uint32_t kKey = MakeTag("KEY_");

// Wire sizes the buffer from GetWireSize and expects Serialize to fill it exactly, so every test
// that calls it also checks that the two agree.
Bytes Wire(const CTaggedRecord& record) {
    Bytes bytes(record.GetWireSize());
    size_t written = record.Serialize(bytes.data(), bytes.size());
    EXPECT_EQ(written, bytes.size());
    bytes.resize(written);
    return bytes;
}

// A record with a field of every type, a nested record two levels deep included.
CTaggedRecord EveryType() {
    // Boundary values such as 0x7F, 0x80, 0xFF and 0x80000000 would show any byte-order or sign
    // slip in a round trip. The null string and the zero-length null blob must come back as
    // nullptr rather than as empty data.
    const uint8_t bytes[] = {0, 0x7F, 0x80, 0xFF};
    const uint16_t words[] = {0, 0x1234, 0xFFFF};
    const uint32_t dwords[] = {0xFFFFFFFF, 7, 0x80000000};
    CTaggedRecord deepest;
    deepest.SetId(3);
    deepest.SetWord(kRes, 0xBEEF);
    // deepest is set under DEEP in inner, and inner under RECD in record, so the record carries
    // nested records two levels below it.
    CTaggedRecord inner;
    inner.SetId(2);
    EXPECT_TRUE(inner.SetString(kKey, "inner"));
    EXPECT_TRUE(inner.SetRecord(MakeTag("DEEP"), &deepest));
    CTaggedRecord record;
    record.SetId(0xA1B2C3D4);
    record.SetInt(MakeTag("INT_"), -2);
    EXPECT_TRUE(record.SetString(MakeTag("TEXT"), "caller 555"));
    EXPECT_TRUE(record.SetString(MakeTag("NULL"), nullptr));
    EXPECT_TRUE(record.SetBlob(MakeTag("BLOB"), sizeof bytes, bytes));
    EXPECT_TRUE(record.SetBlob(MakeTag("NONE"), 0, nullptr));
    EXPECT_TRUE(record.SetWordArray(MakeTag("WRDS"), 3, words));
    EXPECT_TRUE(record.SetDwordArray(MakeTag("DWDS"), 3, dwords));
    EXPECT_TRUE(record.SetRecord(MakeTag("RECD"), &inner));
    record.SetByte(MakeTag("BYTE"), 0x7F);
    record.SetWord(MakeTag("WORD"), 0x8001);
    return record;
}

// The golden bytes show the layout: a four-byte big-endian id, a two-byte field count, then for
// each field a four-byte tag, a one-byte type and its payload. In "result", 0x03E8 is id 1000 and
// type 0x01 holds a four-byte int. In "text", type 0x02 has a count of 3 covering "AB" and its
// NUL. Types 0x07 and 0x08 hold a byte and a word. Types 0x04 and 0x05 are word and dword arrays
// led by an element count. Type 0x06 nests a record behind a two-byte length, here 15.
TEST(RecordWireTest, GoldenBytes) {
    struct Case {
        const char* name;
        CTaggedRecord record;
        Bytes wire;
    };
    CTaggedRecord empty;
    CTaggedRecord result;
    result.SetId(1000);
    result.SetInt(kRes, 1);
    CTaggedRecord text;
    EXPECT_TRUE(text.SetString(kKey, "AB"));
    CTaggedRecord scalars;
    scalars.SetByte(kRes, 0xFF);
    scalars.SetWord(kKey, 0x0102);
    CTaggedRecord arrays;
    const uint16_t words[] = {0x0102, 0x0304};
    const uint32_t dwords[] = {0x01020304};
    EXPECT_TRUE(arrays.SetWordArray(kRes, 2, words));
    EXPECT_TRUE(arrays.SetDwordArray(kKey, 1, dwords));
    CTaggedRecord nested;
    EXPECT_TRUE(nested.SetRecord(kRes, &result));

    const Case cases[] = {
        {"empty", empty, {0, 0, 0, 0, 0, 0}},
        {"result", result, {0x00, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {"text", text, {0, 0, 0, 0, 0, 1, 0x4B, 0x45, 0x59, 0x5F, 0x02, 0x00, 0x03, 0x41, 0x42, 0x00}},
        {"scalars",
         scalars,
         {0, 0, 0, 0, 0, 2, 0x52, 0x45, 0x53, 0x5F, 0x07, 0xFF, 0x4B, 0x45, 0x59, 0x5F, 0x08, 0x01, 0x02}},
        {"arrays", arrays, {0,    0,    0,    0,    0,    2,    0x52, 0x45, 0x53, 0x5F, 0x04, 0x00, 0x02, 0x01,
                            0x02, 0x03, 0x04, 0x4B, 0x45, 0x59, 0x5F, 0x05, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}},
        {"nested", nested, {0,    0,    0,    0,    0,    1,    0x52, 0x45, 0x53, 0x5F, 0x06, 0x00, 0x0F, 0x00,
                            0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x01}},
    };
    // Each case is checked three ways: the size GetWireSize predicts, the serialized bytes, and a
    // parse whose reserialization must reproduce the same bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.GetWireSize(), c.wire.size());
        EXPECT_EQ(Wire(c.record), c.wire);
        CTaggedRecord parsed;
        ASSERT_EQ(parsed.Parse(c.wire.data(), c.wire.size()), c.wire.size());
        EXPECT_EQ(Wire(parsed), c.wire);
    }
    EXPECT_EQ(CTaggedRecord::GetWireVersion(), 1u);
}

TEST(RecordWireTest, EveryTypeRoundTrips) {
    CTaggedRecord original = EveryType();
    Bytes wire = Wire(original);
    CTaggedRecord parsed(0, 16);
    ASSERT_EQ(parsed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_EQ(Wire(parsed), wire);

    EXPECT_EQ(parsed.GetId(), 0xA1B2C3D4u);
    EXPECT_EQ(parsed.GetFieldCount(), original.GetFieldCount());
    // Tags are compared index by index, so parsing must keep the wire order of fields and
    // serializing must keep the order in which they were set.
    for (size_t i = 0; i < original.GetFieldCount(); ++i) {
        uint32_t expected = 0;
        uint32_t tag = 0;
        ASSERT_TRUE(original.GetTagAt(i, expected));
        ASSERT_TRUE(parsed.GetTagAt(i, tag));
        EXPECT_EQ(tag, expected) << "field order at " << i;
        EXPECT_EQ(parsed.GetFieldType(tag), original.GetFieldType(tag));
        EXPECT_EQ(parsed.GetFieldLength(tag), original.GetFieldLength(tag));
    }
    // Each getter is checked on a value that a byte-order or sign slip would change, such as -2,
    // 0x8001 and the 0xFF at blob offset 3.
    EXPECT_EQ(parsed.GetInt(MakeTag("INT_")), -2);
    EXPECT_STREQ(parsed.GetString(MakeTag("TEXT")), "caller 555");
    EXPECT_EQ(parsed.GetString(MakeTag("NULL")), nullptr);
    EXPECT_EQ(parsed.GetBlob(MakeTag("BLOB"))[3], 0xFF);
    EXPECT_EQ(parsed.GetBlob(MakeTag("NONE")), nullptr);
    EXPECT_EQ(parsed.GetWordArray(MakeTag("WRDS"))[1], 0x1234);
    EXPECT_EQ(parsed.GetDwordArray(MakeTag("DWDS"))[2], 0x80000000u);
    EXPECT_EQ(parsed.GetByte(MakeTag("BYTE")), 0x7F);
    EXPECT_EQ(parsed.GetWord(MakeTag("WORD")), 0x8001);
    const CTaggedRecord* inner = parsed.GetRecord(MakeTag("RECD"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetId(), 2u);
    EXPECT_STREQ(inner->GetString(kKey), "inner");
    const CTaggedRecord* deepest = inner->GetRecord(MakeTag("DEEP"));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->GetId(), 3u);
    EXPECT_EQ(deepest->GetWord(kRes), 0xBEEF);
}

// A stored 0xFF reads as 255 through GetByte and as -1 through GetNumber, and 0x80 reads as -128,
// so GetNumber sign-extends a byte. Reserializing gives the same bytes, so the signed reading
// leaves the stored value as it was.
TEST(RecordWireTest, HighBytesReadBackSignExtended) {
    CTaggedRecord record;
    record.SetByte(kRes, 0xFF);
    record.SetByte(kKey, 0x80);
    Bytes wire = Wire(record);
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_EQ(parsed.GetByte(kRes), 255);
    EXPECT_EQ(parsed.GetNumber(kRes), -1);
    EXPECT_TRUE(parsed.TestBool(kRes));
    EXPECT_EQ(parsed.GetNumber(kKey), -128);
    EXPECT_EQ(Wire(parsed), wire);
}

// The first field has type 0x00 with a two-byte count of 5 and no payload, and the next field
// follows at once.
TEST(RecordWireTest, BlankFieldsAreNotWritten) {
    // A parsed record may hold a type-0 field with a count; it is dropped when written.
    Bytes withBlank = {0, 0, 0, 9, 0, 2, 0x4B, 0x45, 0x59, 0x5F, 0x00, 0x00, 0x05, 0x52, 0x45, 0x53, 0x5F, 0x07, 0x01};
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(withBlank.data(), withBlank.size()), withBlank.size());
    // In memory the blank field is kept with its length of 5. Serialize leaves it out and writes a
    // field count of 1, so the 19 input bytes go out as 12, and GetWireSize agrees.
    EXPECT_EQ(parsed.GetFieldCount(), 2u);
    EXPECT_TRUE(parsed.HasField(kKey));
    EXPECT_EQ(parsed.GetFieldLength(kKey), 5u);
    Bytes expected = {0, 0, 0, 9, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x07, 0x01};
    EXPECT_EQ(parsed.GetWireSize(), expected.size());
    EXPECT_EQ(Wire(parsed), expected);
}

// Types 9 and 0xFF each read just a two-byte count (0x1234 and 0) with no payload after it, so the
// next tag follows at once. GetNumber gives 0 for such a field.
TEST(RecordWireTest, UnknownTypesKeepTheirCountAndGoBackOutTheSame) {
    const Bytes wire = {0,    0,    0,    1,    0,    2,    0x4B, 0x45, 0x59, 0x5F,
                        0x09, 0x12, 0x34, 0x52, 0x45, 0x53, 0x5F, 0xFF, 0x00, 0x00};
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_EQ(parsed.GetFieldType(kKey), 9);
    EXPECT_EQ(parsed.GetFieldLength(kKey), 0x1234u);
    EXPECT_EQ(parsed.GetFieldType(kRes), 0xFF);
    EXPECT_EQ(parsed.GetNumber(kKey), 0);
    EXPECT_EQ(Wire(parsed), wire);
    // A copy takes only the types it has setters for.
    CTaggedRecord copy(parsed);
    // Neither field has a type that a setter can rebuild, so the copy ends up with no fields.
    EXPECT_EQ(copy.GetFieldCount(), 0u);
}

// The text has a count of 2 and no NUL on the wire. GetString still returns a terminated "AB",
// while the length stays 2 and the bytes go out unchanged, so the terminator exists only in
// memory.
TEST(RecordWireTest, AReceivedTextWithoutItsNulIsTerminatedInMemoryOnly) {
    const Bytes wire = {0, 0, 0, 0, 0, 1, 0x4B, 0x45, 0x59, 0x5F, 0x02, 0x00, 0x02, 0x41, 0x42};
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_STREQ(parsed.GetString(kKey), "AB");
    EXPECT_EQ(parsed.GetFieldLength(kKey), 2u);
    EXPECT_EQ(Wire(parsed), wire);
}

TEST(RecordWireTest, ParseUsesOnlyItsRecordAndIgnoresWhatFollows) {
    Bytes wire = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x01};
    wire.insert(wire.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    CTaggedRecord parsed;
    // Parse returns the 15 bytes it consumed, so a caller can go on reading from the four bytes
    // that follow.
    EXPECT_EQ(parsed.Parse(wire.data(), wire.size()), 15u);
    EXPECT_EQ(parsed.GetInt(kRes), 1);
}

// For each shorter prefix of the full EveryType form, Parse returns 0 and drops the fields the
// record held before.
TEST(RecordWireTest, EveryTruncationFailsAndEmptiesTheRecord) {
    const Bytes wire = Wire(EveryType());
    for (size_t length = 0; length < wire.size(); ++length) {
        SCOPED_TRACE(length);
        CTaggedRecord parsed;
        parsed.SetId(77);
        ASSERT_TRUE(parsed.SetString(kKey, "old content"));
        Bytes truncated(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(parsed.Parse(truncated.data(), truncated.size()), 0u);
        EXPECT_EQ(parsed.GetFieldCount(), 0u);
        EXPECT_FALSE(parsed.HasField(kKey));
        // The id is stored as soon as its four bytes are read, so it survives a failed parse only
        // when fewer than four bytes were given.
        EXPECT_EQ(parsed.GetId(), length >= 4 ? 0xA1B2C3D4u : 77u) << "the id stays once it was read";
    }
    CTaggedRecord parsed;
    // A null buffer with a nonzero length is refused with 0 as well.
    EXPECT_EQ(parsed.Parse(nullptr, 100), 0u);
}

TEST(RecordWireTest, TheFourteenByteRecordKeepsItsId) {
    // These 14 bytes are one short of the int payload. The fields are dropped, but the id 1000
    // read from the first four bytes stays.
    const Bytes wire = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x01, 0x52, 0x45, 0x53, 0x5F, 0x01, 0x00, 0x00, 0x00};
    CTaggedRecord parsed;
    EXPECT_EQ(parsed.Parse(wire.data(), wire.size()), 0u);
    EXPECT_EQ(parsed.GetFieldCount(), 0u);
    EXPECT_EQ(parsed.GetId(), 1000u);
}

// The two-byte length L after type 0x06 bounds the nested record. An L beyond the buffer fails the
// whole parse, while a malformed body inside a valid L only leaves the nested record without
// fields.
TEST(RecordWireTest, NestedRecordBounds) {
    struct Case {
        const char* name;
        Bytes wire;
        size_t used;
        size_t nestedFields;
        uint32_t nestedId;
    };
    const Case cases[] = {
        // L = 7 but only six bytes follow.
        {"length beyond the buffer",
         {0, 0, 0, 0, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x06, 0x00, 0x07, 0, 0, 0, 5, 0, 0},
         0,
         0,
         0},
        // The nested record claims a field that its L bytes do not hold.
        {"malformed nested body",
         {0, 0, 0, 0, 0, 2, 0x52, 0x45, 0x53, 0x5F, 0x06, 0x00, 0x07,
          0, 0, 0, 5, 0, 1, 0x52, 0x4B, 0x45, 0x59, 0x5F, 0x07, 0x01},
         26,
         0,
         5},
        // Two bytes are too short even for the nested id.
        {"nested id unreadable", {0, 0, 0, 0, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x06, 0x00, 0x02, 0xAA, 0xBB}, 15, 0, 0},
        // Bytes after the nested record inside its L are ignored.
        {"nested with slack",
         {0, 0, 0, 0, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x06, 0x00, 0x08, 0, 0, 0, 4, 0, 0, 0xEE, 0xEE},
         21,
         0,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTaggedRecord parsed;
        EXPECT_EQ(parsed.Parse(c.wire.data(), c.wire.size()), c.used);
        if (c.used == 0) {
            EXPECT_EQ(parsed.GetFieldCount(), 0u);
            continue;
        }
        const CTaggedRecord* nested = parsed.GetRecord(kRes);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->GetFieldCount(), c.nestedFields);
        EXPECT_EQ(nested->GetId(), c.nestedId);
    }
}

// A record is refused when its counts ask for more bytes than are present. Here 65535 fields are
// announced in 12 bytes.
TEST(RecordWireTest, FieldCountsThatTheBytesCannotHoldAreRefused) {
    // 65535 fields announced, one present.
    const Bytes wire = {0, 0, 0, 1, 0xFF, 0xFF, 0x52, 0x45, 0x53, 0x5F, 0x07, 0x01};
    CTaggedRecord parsed;
    EXPECT_EQ(parsed.Parse(wire.data(), wire.size()), 0u);
    EXPECT_EQ(parsed.GetFieldCount(), 0u);
    // A counted field whose count runs past the end.
    const Bytes longText = {0, 0, 0, 1, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x02, 0xFF, 0xFF, 0x41};
    // Text with a count of 0xFFFF and only one byte after it.
    EXPECT_EQ(parsed.Parse(longText.data(), longText.size()), 0u);
    // A dword array with a count of 2 needs 8 bytes, but only 7 follow.
    const Bytes longArray = {0, 0, 0, 1, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x05, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(parsed.Parse(longArray.data(), longArray.size()), 0u);
}

// A chain of records, each nested in the next, depth levels below the outermost.
Bytes NestedChain(uint32_t depth) {
    // The chain starts with an innermost record holding RES_ = 0. Each pass sets the current
    // record under KEY_ in a new record whose RES_ is the level. NestedChain(2) therefore gives
    // RES_=2, whose KEY_ holds RES_=1, whose KEY_ holds RES_=0.
    CTaggedRecord record;
    record.SetInt(kRes, 0);
    for (uint32_t level = 1; level <= depth; ++level) {
        CTaggedRecord outer;
        outer.SetInt(kRes, static_cast<int32_t>(level));
        EXPECT_TRUE(outer.SetRecord(kKey, &record));
        record = outer;
    }
    return Wire(record);
}

// A chain kMaxNestingDepth levels deep parses fully, and following KEY_ that many times reaches
// RES_ = 0. One more level makes Parse refuse the whole record, not just the deepest part, and
// leaves no fields.
TEST(RecordWireTest, NestingDeeperThanSixteenLevelsFailsTheWholeRecord) {
    Bytes deepest = NestedChain(CTaggedRecord::kMaxNestingDepth);
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(deepest.data(), deepest.size()), deepest.size());
    const CTaggedRecord* level = &parsed;
    for (uint32_t i = 0; i < CTaggedRecord::kMaxNestingDepth; ++i)
        level = level->GetRecord(kKey);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetInt(kRes), 0);

    Bytes tooDeep = NestedChain(CTaggedRecord::kMaxNestingDepth + 1);
    EXPECT_EQ(parsed.Parse(tooDeep.data(), tooDeep.size()), 0u);
    EXPECT_EQ(parsed.GetFieldCount(), 0u);
}

TEST(RecordWireTest, AWireFormOf65536BytesOrMoreCannotBeWrittenOrRead) {
    // 6 header bytes and a 7-byte field head leave 65522 bytes of block for the largest record.
    const size_t largestBlock = CTaggedRecord::kWireSizeLimit - 1 - 6 - 7;
    CTaggedRecord record;
    ASSERT_TRUE(record.SetBlob(kRes, largestBlock, nullptr));
    EXPECT_EQ(record.GetWireSize(), CTaggedRecord::kWireSizeLimit - 1);
    Bytes buffer(CTaggedRecord::kWireSizeLimit + 16);
    EXPECT_EQ(record.Serialize(buffer.data(), buffer.size()), CTaggedRecord::kWireSizeLimit - 1);
    // A buffer one byte smaller than the wire form makes Serialize write nothing and return 0.
    EXPECT_EQ(record.Serialize(buffer.data(), CTaggedRecord::kWireSizeLimit - 2), 0u) << "buffer too small";

    ASSERT_TRUE(record.SetBlob(kRes, largestBlock + 1, nullptr));
    // GetWireSize still reports the full size once it reaches the limit; only Serialize refuses,
    // with 0.
    EXPECT_EQ(record.GetWireSize(), CTaggedRecord::kWireSizeLimit);
    EXPECT_EQ(record.Serialize(buffer.data(), buffer.size()), 0u);

    // A record of exactly 65536 bytes built by hand is refused by the parser.
    Bytes wire = {0, 0, 0, 0, 0, 2, 0x52, 0x45, 0x53, 0x5F, 0x03, 0xFF, 0xED};
    // A blob count of 0xFFED (65517), its 13-byte head and a 6-byte byte field add up to exactly
    // 65536 bytes. Each field is well formed, yet the parser refuses the record for its total
    // size.
    wire.resize(wire.size() + 0xFFED);
    wire.insert(wire.end(), {0x4B, 0x45, 0x59, 0x5F, 0x07, 0x01});
    CTaggedRecord parsed;
    EXPECT_EQ(parsed.Parse(wire.data(), wire.size()), 0u);
    EXPECT_EQ(parsed.GetFieldCount(), 0u);
}

// Lookups start at a cursor on the field last found and wrap around. After A=1 and then KEY_, the
// next search for A starts past the first A and finds A=3. Each later A lookup finds 3 again,
// because the cursor stays on or just before the second A.
TEST(RecordWireTest, CursorFollowsTheReadingOrderOfDuplicateTags) {
    // Fields A=1, B=2, A=3: only a parsed record can hold a tag twice.
    const uint32_t a = MakeTag("AAAA");
    const Bytes wire = {0,    0,    0,    0, 0, 3, 0x41, 0x41, 0x41, 0x41, 0x01, 0,    0, 0, 1, 0x4B, 0x45,
                        0x59, 0x5F, 0x01, 0, 0, 0, 2,    0x41, 0x41, 0x41, 0x41, 0x01, 0, 0, 0, 3};
    CTaggedRecord parsed;
    ASSERT_EQ(parsed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_EQ(parsed.GetInt(a), 1);
    EXPECT_EQ(parsed.GetInt(kKey), 2);
    EXPECT_EQ(parsed.GetInt(a), 3) << "the search starts at the cursor";
    EXPECT_FALSE(parsed.HasField(kRes));
    // A lookup of an absent tag leaves the cursor where it was, so the following lookups give the
    // same results as before it.
    EXPECT_EQ(parsed.GetInt(a), 3) << "an absent tag leaves the cursor where it was";
    EXPECT_EQ(parsed.GetInt(kKey), 2);
    EXPECT_EQ(parsed.GetInt(a), 3);

    // A record of one field finds it wherever the cursor was left.
    const Bytes single = {0, 0, 0, 0, 0, 1, 0x41, 0x41, 0x41, 0x41, 0x01, 0, 0, 0, 9};
    // The cursor left at the third field of the previous record lies beyond this one-field record,
    // yet the lookups still work after the new Parse.
    ASSERT_EQ(parsed.Parse(single.data(), single.size()), single.size());
    EXPECT_FALSE(parsed.HasField(kKey));
    EXPECT_EQ(parsed.GetInt(a), 9);
}

TEST(RecordWireTest, AParsedRecordGrowsWhenFieldsAreAdded) {
    const Bytes wire = {0, 0, 0, 0, 0, 1, 0x52, 0x45, 0x53, 0x5F, 0x07, 0x01};
    // Built straight from bytes with 16 as its second argument, the record accepts twenty new
    // fields after parsing.
    CTaggedRecord nestedStyle(wire.data(), wire.size(), 16);
    EXPECT_EQ(nestedStyle.GetByte(kRes), 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(nestedStyle.SetInt(MakeDecimalTag("N", i), i));

    // Built with (0, 0) and then parsed, the record can replace its one parsed field but refuses a
    // new tag.
    CTaggedRecord fixed(0, 0);
    ASSERT_EQ(fixed.Parse(wire.data(), wire.size()), wire.size());
    EXPECT_TRUE(fixed.SetInt(kRes, 3)) << "replacing fits";
    EXPECT_FALSE(fixed.SetInt(kKey, 3)) << "the array holds exactly the parsed fields";
}

}  // namespace
