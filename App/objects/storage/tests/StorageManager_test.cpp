// Tests of the storage manager on the registry: the layout of records in the registry, reading
// them back, merging on write, enumerating and deleting, and what the storage format refuses.
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "objects/storage/StoredPassword.h"
#include "objects/storage/tests/StorageTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using storage_test::Describe;
using storage_test::DumpStorage;
using storage_test::MakeUserRecord;
using test_objects::TraceCapture;
using Lines = std::vector<std::string>;

// The bytes of a REG_DWORD value.
std::string Dword(uint32_t value) {
    // Low byte first, so Dword(9) gives the bytes 9, 0, 0, 0 and Dword(0xFFFFFFFF) gives four 0xFF
    // bytes.
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

class StorageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Create comes before Open. An uncreated handle cannot open a root, as
        // ARootThatCannotBeOpenedIsReported shows.
        m_storage.Create();
        ASSERT_TRUE(m_storage.Open(CStorageManagerRegistry::kDefaultRootPath));
    }

    // Sets a raw value in the record key, as another program might have left it.
    void SetRawValue(const char* key, const char* name, uint32_t type, const std::string& bytes) {
        platform::HKEY handle = 0;
        // The record key sits below the root key. For example, "~q" is where StorageRecordKey("",
        // "q") files record q of the empty path.
        const std::string path = std::string(storage_test::kRootKey) + "\\" + key;
        // An ASSERT in this void helper returns only from the helper. The calling test goes on,
        // with gtest marking it failed.
        ASSERT_EQ(platform::CreateRegKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_ALL_ACCESS, &handle,
                                         nullptr),
                  platform::kRegSuccess);
        ASSERT_EQ(platform::SetRegValue(handle, name, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                                        static_cast<uint32_t>(bytes.size())),
                  platform::kRegSuccess);
        platform::CloseRegKey(handle);
    }

    // Declared before m_storage, so it is built first and destroyed last, around the storage's
    // whole life.
    testing_support::TempRoot m_root;
    HStorageManagerRegistry m_storage;
};

// One layout example. name labels the test, path and record go to Write and Read, make builds the
// record, and layout lists the expected dump lines as key|value name|type|data. In those lines,
// type 1 is REG_SZ and type 4 is REG_DWORD.
struct LayoutCase {
    const char* name;
    const char* path;
    const char* record;
    CTaggedRecord (*make)();
    Lines layout;
};

// gtest prints the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

CTaggedRecord MakeArrayRecord() {
    // Stored as a count value "[LIST]" = 3 plus one DWORD value per element, "LIST[0]" to
    // "LIST[2]".
    const uint32_t values[] = {7, 8, 9};
    CTaggedRecord record;
    // The result is discarded on purpose; a failed set would show up as a layout mismatch.
    static_cast<void>(record.SetDwordArray(MakeTag("LIST"), 3, values));
    return record;
}

// SUB is set before B and C. Its field goes to its own subkey "~r\~SUB", while B and C stay as
// values of "~r", so the field order leaves the layout and the read-back unchanged.
CTaggedRecord MakeNestedFirstRecord() {
    CTaggedRecord nested;
    nested.SetInt(MakeTag("A"), 1);
    CTaggedRecord record;
    static_cast<void>(record.SetRecord(MakeTag("SUB"), &nested));
    record.SetInt(MakeTag("B"), 2);
    static_cast<void>(record.SetString(MakeTag("C"), "x"));
    return record;
}

CTaggedRecord MakeSingleValueRecord() {
    CTaggedRecord record;
    record.SetInt(MakeTag("V"), 1);
    return record;
}

// Each LayoutCase runs as its own test with a fresh SetUp.
class StorageLayoutTest : public StorageManagerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(StorageLayoutTest, RecordsAreFiledInTheRegistryAndReadBackUnchanged) {
    const LayoutCase& c = GetParam();
    const CTaggedRecord written = c.make();
    ASSERT_TRUE(m_storage.Write(c.path, c.record, written));
    EXPECT_EQ(DumpStorage(), c.layout);

    CTaggedRecord read;
    // The id is set before the read and must survive it: the dump holds no id value, so Read fills
    // fields only.
    read.SetId(77);
    ASSERT_TRUE(m_storage.Read(c.path, c.record, &read));
    EXPECT_EQ(Describe(read), Describe(written));
    EXPECT_EQ(read.GetId(), 77u) << "the record id is not stored";
    EXPECT_TRUE(m_storage.Exists(c.path, c.record));
}

// The generator makes each case's name its test name, so names must be unique identifiers. The
// last two cases both give "a\b\~c", showing that a trailing slash changes nothing. An empty path
// files "~r" directly below the root.
INSTANTIATE_TEST_SUITE_P(
    Examples, StorageLayoutTest,
    ::testing::Values(LayoutCase{"UserWithNestedAddress",
                                 "Users",
                                 "joe",
                                 &MakeUserRecord,
                                 {"Users\\~joe|ID__|4|5", "Users\\~joe|NAME|1|Joe", "Users\\~joe\\~ADDR|CITY|1|Oslo"}},
                      LayoutCase{"ArrayOfThreeValues",
                                 "Lists",
                                 "l",
                                 &MakeArrayRecord,
                                 {"Lists\\~l|[LIST]|4|3", "Lists\\~l|LIST[0]|4|7", "Lists\\~l|LIST[1]|4|8",
                                  "Lists\\~l|LIST[2]|4|9"}},
                      LayoutCase{"NestedRecordBeforeOtherFields",
                                 "",
                                 "r",
                                 &MakeNestedFirstRecord,
                                 {"~r|B|4|2", "~r|C|1|x", "~r\\~SUB|A|4|1"}},
                      LayoutCase{"PathWithTrailingSlash", "a/b/", "c", &MakeSingleValueRecord, {"a\\b\\~c|V|4|1"}},
                      LayoutCase{"PathWithoutTrailingSlash", "a/b", "c", &MakeSingleValueRecord, {"a\\b\\~c|V|4|1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// After both writes, A stays from the first, B takes the second's value 3 in place of 2, and C is
// added.
TEST_F(StorageManagerTest, WritingMergesIntoTheStoredRecord) {
    CTaggedRecord first;
    first.SetInt(MakeTag("A"), 1);
    first.SetInt(MakeTag("B"), 2);
    ASSERT_TRUE(m_storage.Write("p", "r", first));
    CTaggedRecord second;
    second.SetInt(MakeTag("B"), 3);
    ASSERT_TRUE(second.SetString(MakeTag("C"), "c"));
    ASSERT_TRUE(m_storage.Write("p", "r", second));

    CTaggedRecord read;
    ASSERT_TRUE(m_storage.Read("p", "r", &read));
    EXPECT_EQ(Describe(read), "A:1=1 B:1=3 C:2=c");
}

// addField sets one field of a type the store refuses, under tag B, between A and C. It returns
// whether the set succeeded in the record itself.
struct UnstorableCase {
    const char* name;
    bool (*addField)(CTaggedRecord&);
};

void PrintTo(const UnstorableCase& c, std::ostream* out) { *out << c.name; }

class UnstorableFieldTest : public StorageManagerTest, public ::testing::WithParamInterface<UnstorableCase> {};

// The write returns false at B. A, written before it, stays in the key, and C after it is never
// written.
TEST_P(UnstorableFieldTest, WritingStopsAtTheFieldAndKeepsTheFieldsBeforeIt) {
    CTaggedRecord record;
    record.SetInt(MakeTag("A"), 1);
    ASSERT_TRUE(GetParam().addField(record));
    record.SetInt(MakeTag("C"), 3);
    EXPECT_FALSE(m_storage.Write("p", "r", record));
    EXPECT_EQ(DumpStorage(), Lines{"p\\~r|A|4|1"});
}

// The refused types are blob, word array, byte and word. Ints, strings, DWORD arrays and nested
// records are stored in the other tests.
INSTANTIATE_TEST_SUITE_P(
    Types, UnstorableFieldTest,
    ::testing::Values(UnstorableCase{"Blob", [](CTaggedRecord& r) { return r.SetBlob(MakeTag("B"), 2, nullptr); }},
                      UnstorableCase{"WordArray",
                                     [](CTaggedRecord& r) { return r.SetWordArray(MakeTag("B"), 2, nullptr); }},
                      UnstorableCase{"Byte", [](CTaggedRecord& r) { return r.SetByte(MakeTag("B"), 1); }},
                      UnstorableCase{"Word", [](CTaggedRecord& r) { return r.SetWord(MakeTag("B"), 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Non-DWORD values read as text up to the first zero byte. "ab\0cd" gives "ab", "xy\0" gives "xy",
// and "zz" with no zero gives all of it. The DWORD N reads as the integer 9.
TEST_F(StorageManagerTest, ValuesOfOtherTypesReadAsTextUpToTheirFirstZero) {
    // The explicit length 5 keeps the embedded zero and "cd"; a plain literal would end at the
    // zero.
    SetRawValue("~q", "BIN", platform::REG_BINARY, std::string("ab\0cd", 5));
    SetRawValue("~q", "EXP", platform::REG_EXPAND_SZ, std::string("xy\0", 3));
    SetRawValue("~q", "RAW", platform::REG_BINARY, "zz");
    SetRawValue("~q", "N", platform::REG_DWORD, Dword(9));

    CTaggedRecord read;
    ASSERT_TRUE(m_storage.Read("", "q", &read));
    EXPECT_EQ(Describe(read), "BIN:2=ab EXP:2=xy N:1=9 RAW:2=zz");
}

// One faulty key. values are added after GOOD, and subkey, when not null, is created below "~q"
// holding one DWORD X.
struct BrokenKeyCase {
    const char* name;
    // Raw values after a good one, in order: name, type, bytes.
    std::vector<std::tuple<const char*, uint32_t, std::string>> values;
    const char* subkey;
};

void PrintTo(const BrokenKeyCase& c, std::ostream* out) { *out << c.name; }

class BrokenKeyTest : public StorageManagerTest, public ::testing::WithParamInterface<BrokenKeyCase> {};

// Read returns false, yet GOOD, set before the fault, is in the record: a failed read does not
// undo fields already taken.
TEST_P(BrokenKeyTest, AReadFailsButKeepsTheFieldsBeforeTheFault) {
    SetRawValue("~q", "GOOD", platform::REG_DWORD, Dword(1));
    for (const auto& [name, type, bytes] : GetParam().values)
        SetRawValue("~q", name, type, bytes);
    if (GetParam().subkey != nullptr)
        SetRawValue((std::string("~q\\") + GetParam().subkey).c_str(), "X", platform::REG_DWORD, Dword(1));

    CTaggedRecord read;
    EXPECT_FALSE(m_storage.Read("", "q", &read));
    EXPECT_EQ(read.GetInt(MakeTag("GOOD")), 1);
}

// Faults in order: a five-character value name, an array count of 2 with only L[0], a count far
// beyond the key's values, a count stored as text, a five-character array name, and a nested key
// "~ABCDE" with a five-character name. Four-character names such as "NAME" read fine elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenKeyTest,
    ::testing::Values(BrokenKeyCase{"ValueNameOfFiveCharacters", {{"ABCDE", platform::REG_DWORD, Dword(1)}}, nullptr},
                      BrokenKeyCase{"ArrayElementMissing",
                                    {{"[L]", platform::REG_DWORD, Dword(2)}, {"L[0]", platform::REG_DWORD, Dword(1)}},
                                    nullptr},
                      BrokenKeyCase{
                          "ArrayCountBeyondTheKeysValues",
                          {{"[L]", platform::REG_DWORD, Dword(0xFFFFFFFF)}, {"L[0]", platform::REG_DWORD, Dword(1)}},
                          nullptr},
                      BrokenKeyCase{"ArrayCountNotADword", {{"[L]", platform::REG_SZ, std::string("1\0", 2)}}, nullptr},
                      BrokenKeyCase{"ArrayNameTooLong", {{"[LISTS]", platform::REG_DWORD, Dword(0)}}, nullptr},
                      BrokenKeyCase{"NestedNameTooLong", {}, "~ABCDE"}),
    [](const auto& info) { return std::string(info.param.name); });

// A subkey without a leading "~" is skipped without failing the read. Unlike "~ABCDE" in
// BrokenKeyTest, it does not name a nested record.
TEST_F(StorageManagerTest, SubkeysThatAreNotRecordsAreNotPartOfTheRecord) {
    SetRawValue("~q", "A", platform::REG_DWORD, Dword(1));
    SetRawValue("~q\\plain", "X", platform::REG_DWORD, Dword(2));
    CTaggedRecord read;
    ASSERT_TRUE(m_storage.Read("", "q", &read));
    EXPECT_EQ(Describe(read), "A:1=1");
}

// Writing under "P/gamma" makes the key P\gamma\~x. Names come from the "~" keys, without the "~",
// while sub-paths are the other subkeys. GetName past the count gives null.
TEST_F(StorageManagerTest, RecordsAndSubPathsAreEnumeratedApart) {
    const CTaggedRecord record = MakeSingleValueRecord();
    ASSERT_TRUE(m_storage.Write("P", "alpha", record));
    ASSERT_TRUE(m_storage.Write("P", "beta", record));
    ASSERT_TRUE(m_storage.Write("P/gamma", "x", record));

    const CStorageRecordHolder records = m_storage.EnumNestedNames("P");
    ASSERT_TRUE(records.HasRecord());
    EXPECT_EQ(records.GetCount(), 2u);
    EXPECT_STREQ(records.GetName(0), "alpha");
    EXPECT_STREQ(records.GetName(1), "beta");
    EXPECT_EQ(records.GetName(2), nullptr);

    const CStorageRecordHolder paths = m_storage.EnumSubPaths("P");
    ASSERT_TRUE(paths.HasRecord());
    EXPECT_EQ(paths.GetCount(), 1u);
    EXPECT_STREQ(paths.GetName(0), "gamma");

    const CStorageRecordHolder top = m_storage.EnumSubPaths("");
    ASSERT_TRUE(top.HasRecord());
    EXPECT_EQ(top.GetCount(), 1u);
    EXPECT_STREQ(top.GetName(0), "P");

    // A missing path gives a holder without a record and a count of zero, not an empty list.
    EXPECT_FALSE(m_storage.EnumNestedNames("missing").HasRecord());
    EXPECT_EQ(m_storage.EnumNestedNames("missing").GetCount(), 0u);
}

// joe's nested ADDR key is below joe's key, so that Delete is refused. ann has none and goes, and
// a second delete of ann fails. A path holding "~joe" is refused too.
TEST_F(StorageManagerTest, OnlyKeysWithoutKeysBelowThemAreDeleted) {
    ASSERT_TRUE(m_storage.Write("Users", "joe", MakeUserRecord()));
    ASSERT_TRUE(m_storage.Write("Users", "ann", MakeSingleValueRecord()));

    EXPECT_FALSE(m_storage.Delete("Users", "joe")) << "a record with a nested record stays";
    EXPECT_TRUE(m_storage.Exists("Users", "joe"));
    EXPECT_TRUE(m_storage.Delete("Users", "ann"));
    EXPECT_FALSE(m_storage.Exists("Users", "ann"));
    EXPECT_FALSE(m_storage.Delete("Users", "ann"));
    EXPECT_FALSE(m_storage.DeletePath("Users")) << "a path that holds records stays";

    // A path component starting with "~" names the record key, so this deletes joe's nested
    // record. Then joe and finally Users can go.
    ASSERT_TRUE(m_storage.DeletePath("Users/~joe/~ADDR"));
    ASSERT_TRUE(m_storage.Delete("Users", "joe"));
    EXPECT_TRUE(m_storage.DeletePath("Users"));
    EXPECT_EQ(DumpStorage(), Lines{});
    EXPECT_FALSE(m_storage.DeletePath("")) << "the root key itself is not a path to delete";
}

TEST_F(StorageManagerTest, AMissingNameIsAnAssertionAndAFailure) {
    // Five calls fail on a missing argument: four null names and one null output record. Each
    // traces one "Assert failed!".
    TraceCapture trace({0});
    CTaggedRecord record = MakeSingleValueRecord();
    EXPECT_FALSE(m_storage.Read("p", nullptr, &record));
    EXPECT_FALSE(m_storage.Read("p", "r", nullptr));
    EXPECT_FALSE(m_storage.Write("p", nullptr, record));
    EXPECT_FALSE(m_storage.Exists("p", nullptr));
    EXPECT_FALSE(m_storage.Delete("p", nullptr));
    EXPECT_EQ(trace.Count("Assert failed!"), 5);
    // Nothing was written, the refused Write included.
    EXPECT_EQ(DumpStorage(), Lines{});
}

TEST_F(StorageManagerTest, AReadOfAMissingRecordFailsAndLeavesTheRecordAlone) {
    CTaggedRecord record = MakeSingleValueRecord();
    // Unlike a faulty key, a missing record leaves the output untouched, so V:1=1 remains.
    EXPECT_FALSE(m_storage.Read("p", "none", &record));
    EXPECT_FALSE(m_storage.Exists("p", "none"));
    EXPECT_EQ(Describe(record), "V:1=1");
}

TEST_F(StorageManagerTest, TheClassTestAnswersForTheBasesOnly) {
    // IsKindOf answers true for the three base names and false for the registry class. So the
    // handle converts to HStorageManagerBase but not to HStorageManagerRegistry.
    const HNetObj object = m_storage;
    EXPECT_TRUE(object.IsKindOf("CStorageManager"));
    EXPECT_TRUE(object.IsKindOf("CStorageManagerBase"));
    EXPECT_TRUE(object.IsKindOf("CNetObj"));
    EXPECT_FALSE(object.IsKindOf("CStorageManagerRegistry"));
    EXPECT_FALSE(HStorageManagerRegistry(object).IsValid()) << "the registry class has no class test of its own";
    EXPECT_TRUE(HStorageManagerBase(object).IsValid());
    EXPECT_STREQ(object.GetBody()->GetClassName(), "CNetObj");
    EXPECT_EQ(object.GetType(), OT_STORAGE_MANAGER);
}

TEST_F(StorageManagerTest, ARootThatCannotBeOpenedIsReported) {
    HStorageManagerRegistry other;
    other.Create();
    // An empty component between the slashes makes Open fail. The second handle was never created,
    // so even the default root fails.
    EXPECT_FALSE(other.Open("bad//path"));
    EXPECT_FALSE(HStorageManagerRegistry().Open(CStorageManagerRegistry::kDefaultRootPath));
}

// Shared by both password tests; PIN_ below is a tag the show record never holds.
const uint32_t kPasswordTag = MakeTag("PASS");

TEST_F(StorageManagerTest, PasswordsAreStoredAsHashesAndCheckedAgainstThem) {
    CTaggedRecord show;
    ASSERT_TRUE(SetStoredPassword(show, kPasswordTag, "secret"));
    EXPECT_STRNE(show.GetString(kPasswordTag), "secret");
    // Refused with the field unchanged, so the write below stores the "secret" hash.
    EXPECT_FALSE(SetStoredPassword(show, kPasswordTag, nullptr));
    ASSERT_TRUE(m_storage.Write("Shows", "morning", show));

    // CheckStoredPassword takes the base handle, which the class test shows converts from this
    // registry object.
    const HStorageManagerBase storage{HNetObj(m_storage)};
    EXPECT_TRUE(CheckStoredPassword(storage, "Shows", "morning", kPasswordTag, "secret"));
    EXPECT_FALSE(CheckStoredPassword(storage, "Shows", "morning", kPasswordTag, "Secret"));
    EXPECT_FALSE(CheckStoredPassword(storage, "Shows", "morning", kPasswordTag, nullptr));
    EXPECT_FALSE(CheckStoredPassword(storage, "Shows", "evening", kPasswordTag, "secret"));
    // The record has no PIN_ text field, so the check fails before comparing.
    EXPECT_FALSE(CheckStoredPassword(storage, "Shows", "morning", MakeTag("PIN_"), "secret"));
}

TEST_F(StorageManagerTest, AClearTextPasswordIsComparedOnceAndReplacedByItsHash) {
    CTaggedRecord user;
    // SetString bypasses SetStoredPassword and stores clear text, as older records might hold it.
    ASSERT_TRUE(user.SetString(kPasswordTag, "secret"));
    ASSERT_TRUE(user.SetString(MakeTag("NAME"), "Joe"));
    ASSERT_TRUE(m_storage.Write("Users", "joe", user));
    const HStorageManagerBase storage{HNetObj(m_storage)};

    // The mismatch still triggers the rewrite. The merge keeps NAME, and from then on "secret"
    // matches the hash and "wrong" still fails.
    EXPECT_FALSE(CheckStoredPassword(storage, "Users", "joe", kPasswordTag, "wrong"));
    CTaggedRecord stored;
    ASSERT_TRUE(m_storage.Read("Users", "joe", &stored));
    EXPECT_STRNE(stored.GetString(kPasswordTag), "secret") << "rewritten after a mismatch as well";
    EXPECT_STREQ(stored.GetString(MakeTag("NAME")), "Joe");
    EXPECT_TRUE(CheckStoredPassword(storage, "Users", "joe", kPasswordTag, "secret"));
    EXPECT_FALSE(CheckStoredPassword(storage, "Users", "joe", kPasswordTag, "wrong"));
}

}  // namespace
