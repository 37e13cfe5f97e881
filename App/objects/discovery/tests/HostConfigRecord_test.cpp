// Tests of the host configuration record: its exact bytes, and how a record from another hub is
// read when its arrays or texts do not fit.
#include "objects/discovery/HostConfigRecord.h"

#include "foundation/Message.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Type 1 has port 7001 and no objects, and type 3 has port 7003 and objects 1 and 2. No
// description is set, so the written record carries only the name text.
HostConfig SampleConfig() {
    HostConfig config;
    config.m_name = "hubA";
    config.m_types = {{1, 7001, {}}, {3, 7003, {1, 2}}};
    return config;
}

// The groups run from the least significant one in the top byte down. For 3, the top group is
// 3|0x80 = 0x83, and each group of zero below it becomes 0x80. For 200 (binary 1100 1000), the low
// seven bits 0x48 give 0xC8, the next group 1 gives 0x81, and the rest give 0x80.
TEST(HostConfigRecordTest, TheTypeTagHoldsSevenBitGroupsWithBitSevenSet) {
    EXPECT_EQ(HostConfigTypeTag(3), 0x83808080u);
    EXPECT_EQ(HostConfigTypeTag(200), 0xC8818080u);
}

// The header carries id 0 and six fields. Each type's index array comes first, under its
// HostConfigTypeTag, and type 1's array holds zero entries. Dword arrays carry kind 0x05, word
// arrays 0x04 and the text 0x02. Numbers are big-endian, so the ports read 0x1B59 = 7001 and
// 0x1B5B = 7003. The name's length of 5 counts its terminating zero.
TEST(HostConfigRecordTest, WritesTheExactBytes) {
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x06,                                // id 0, six fields
        0x81, 0x80, 0x80, 0x80, 0x05, 0x00, 0x00,                          // type 1: no objects
        0x83, 0x80, 0x80, 0x80, 0x05, 0x00, 0x02,                          // type 3: two indexes
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,                    //
        'T',  'L',  'S',  'T',  0x05, 0x00, 0x02,                          // the types
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03,                    //
        'O',  'B',  'J',  'S',  0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,  // counts
        'S',  'V',  'C',  'P',  0x04, 0x00, 0x02, 0x1B, 0x59, 0x1B, 0x5B,  // ports 7001, 7003
        'H',  'N',  'A',  'M',  0x02, 0x00, 0x05, 'h',  'u',  'b',  'A',  0x00,
    };
    CMessage record;
    ASSERT_TRUE(WriteHostConfig(SampleConfig(), record));
    std::vector<uint8_t> bytes(record.GetWireSize());
    // Comparing the count written with the expected size checks that the buffer GetWireSize gave
    // holds no trailing bytes.
    ASSERT_EQ(record.Serialize(bytes.data(), bytes.size()), expected.size());
    EXPECT_EQ(bytes, expected);
}

TEST(HostConfigRecordTest, ReadsBackWhatItWrote) {
    CMessage record;
    ASSERT_TRUE(WriteHostConfig(SampleConfig(), record));
    HostConfig read;
    ASSERT_TRUE(ReadHostConfig(record, read));
    EXPECT_EQ(read.m_name, "hubA");
    // The writer sets no uptime or flags text, so the description is the two empty texts joined by
    // " -> ".
    EXPECT_EQ(read.m_description, " -> ");
    ASSERT_EQ(read.m_types.size(), 2u);
    EXPECT_EQ(read.m_types[0].m_nType, 1u);
    EXPECT_EQ(read.m_types[0].m_nServicePort, 7001);
    EXPECT_TRUE(read.m_types[0].m_indexes.empty());
    EXPECT_EQ(read.m_types[1].m_nType, 3u);
    EXPECT_EQ(read.m_types[1].m_nServicePort, 7003);
    EXPECT_EQ(read.m_types[1].m_indexes, (std::vector<uint32_t>{1, 2}));
}

// A record as another hub might send it: types 2 and 3 with the given arrays.
struct PeerRecordCase {
    // The name is used only in failure messages; build fills a fresh record.
    std::string name;
    std::function<void(CTaggedRecord&)> build;
    // This is the result expected from ReadHostConfig. The indexes of type 3 are checked only when
    // the record is accepted and at least two types are read.
    bool accepted;
    std::vector<uint32_t> indexesOfType3;
};

// Every array agrees here: two types, two counts (1 and 2), two ports, one index for type 2 and
// two for type 3.
void WriteGoodRecord(CTaggedRecord& record) {
    const uint32_t types[] = {2, 3};
    const uint16_t counts[] = {1, 2};
    const uint16_t ports[] = {7002, 7003};
    const uint32_t lineManagers[] = {1};
    const uint32_t studios[] = {4, 9};
    ASSERT_TRUE(record.SetDwordArray(MakeTag("TLST"), 2, types));
    ASSERT_TRUE(record.SetWordArray(MakeTag("OBJS"), 2, counts));
    ASSERT_TRUE(record.SetWordArray(MakeTag("SVCP"), 2, ports));
    ASSERT_TRUE(record.SetDwordArray(HostConfigTypeTag(2), 1, lineManagers));
    ASSERT_TRUE(record.SetDwordArray(HostConfigTypeTag(3), 2, studios));
    ASSERT_TRUE(record.SetString(MakeTag("HNAM"), "hubB"));
}

// A missing TLST, OBJS or SVCP field, or one whose length or element size disagrees, refuses the
// whole record. A per-type index array that disagrees only limits what is read for that type.
TEST(HostConfigRecordTest, ARecordWhoseArraysDisagreeIsRefusedOrReadOnlyAsFarAsItGoes) {
    const uint16_t oneEntry[] = {1};
    const uint32_t shortStudios[] = {4};
    const uint32_t oddStudios[] = {0, 0x80000000, 6};
    const std::vector<PeerRecordCase> cases = {
        {"consistent", WriteGoodRecord, true, {4, 9}},
        {"counts shorter than the types",
         [&](CTaggedRecord& r) {
             WriteGoodRecord(r);
             // OBJS now has one entry while TLST has two, so the record is refused.
             ASSERT_TRUE(r.SetWordArray(MakeTag("OBJS"), 1, oneEntry));
         },
         false,
         {}},
        {"ports missing",
         [](CTaggedRecord& r) {
             WriteGoodRecord(r);
             r.RemoveField(MakeTag("SVCP"));
         },
         false,
         {}},
        {"counts of the wrong type",
         [](CTaggedRecord& r) {
             WriteGoodRecord(r);
             r.RemoveField(MakeTag("OBJS"));
             const uint32_t counts[] = {1, 2};
             // These counts are dwords where words are read, so the record is refused.
             ASSERT_TRUE(r.SetDwordArray(MakeTag("OBJS"), 2, counts));
         },
         false,
         {}},
        {"fewer indexes than counted",
         [&](CTaggedRecord& r) {
             WriteGoodRecord(r);
             // The count says 2 but only one index is present, so the reader keeps the one it
             // finds: {4}.
             ASSERT_TRUE(r.SetDwordArray(HostConfigTypeTag(3), 1, shortStudios));
         },
         true,
         {4}},
        {"indexes of the wrong type",
         [](CTaggedRecord& r) {
             WriteGoodRecord(r);
             const uint16_t studios[] = {4, 9};
             // Word-sized indexes are not read at all, so type 3 keeps no objects but the record
             // is still accepted.
             ASSERT_TRUE(r.SetWordArray(HostConfigTypeTag(3), 2, studios));
         },
         true,
         {}},
        // Only the first two (the count) are read; 0 and an index beyond the signed range name
        // no object.
        {"zero and out-of-range indexes",
         [&](CTaggedRecord& r) {
             WriteGoodRecord(r);
             // The count of 2 limits reading to 0 and 0x80000000, and both are dropped; 6 is never
             // reached.
             ASSERT_TRUE(r.SetDwordArray(HostConfigTypeTag(3), 3, oddStudios));
         },
         true,
         {}},
        {"no types at all", [](CTaggedRecord&) {}, true, {}},
    };
    for (const PeerRecordCase& test : cases) {
        CMessage record;
        test.build(record);
        HostConfig read;
        ASSERT_EQ(ReadHostConfig(record, read), test.accepted) << test.name;
        // The empty record is accepted with no types, so it is skipped here rather than indexed
        // out of range.
        if (!test.accepted || read.m_types.size() < 2)
            continue;
        EXPECT_EQ(read.m_types[1].m_indexes, test.indexesOfType3) << test.name;
    }
}

TEST(HostConfigRecordTest, LongTextsAreCut) {
    CMessage record;
    WriteGoodRecord(record);
    const std::string longName(300, 'n');
    ASSERT_TRUE(record.SetString(MakeTag("HNAM"), longName.c_str()));
    ASSERT_TRUE(record.SetString(MakeTag("UPTM"), std::string(50, 'u').c_str()));
    ASSERT_TRUE(record.SetString(MakeTag("BFLG"), std::string(50, 'b').c_str()));
    HostConfig read;
    ASSERT_TRUE(ReadHostConfig(record, read));
    // The 300-character name is cut to kMaxNameLength.
    EXPECT_EQ(read.m_name, std::string(HostConfig::kMaxNameLength, 'n'));
    // The uptime text keeps all 50 characters while the flags text keeps only 9. The description
    // comes to 50 + 4 + 9 = 63 characters, so the flags get whatever room the uptime and separator
    // leave.
    EXPECT_EQ(read.m_description, std::string(50, 'u') + " -> " + std::string(9, 'b'));
}

TEST(HostConfigRecordTest, TheDescriptionJoinsUptimeAndFlags) {
    CMessage record;
    WriteGoodRecord(record);
    ASSERT_TRUE(record.SetString(MakeTag("UPTM"), "3d"));
    ASSERT_TRUE(record.SetString(MakeTag("BFLG"), "sim"));
    HostConfig read;
    ASSERT_TRUE(ReadHostConfig(record, read));
    // The joined form is uptime, then " -> ", then flags, with nothing around them.
    EXPECT_EQ(read.m_description, "3d -> sim");
}

}  // namespace
