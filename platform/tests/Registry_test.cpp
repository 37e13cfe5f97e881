// Semantics of the settings registry: names, enumeration order, buffers,
// rights, deleted keys, limits and transactions.
#include "platform/Registry.h"

#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {
namespace {

// Fixture giving each test a fresh temporary data root in m_root. Handles opened through Create
// and Open are recorded in m_open so that TearDown closes them, even when a test stops early on a
// failed ASSERT.
class RegistryTest : public ::testing::Test {
protected:
    // Creates (or opens) a key below HKEY_LOCAL_MACHINE with full access.
    HKEY Create(const char* path, std::uint32_t* disposition = nullptr) {
        HKEY key = 0;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. A failed create is reported, and the zero handle is still recorded and
        // returned.
        EXPECT_EQ(kRegSuccess, CreateRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key, disposition)) << path;
        m_open.push_back(key);
        return key;
    }
    // Takes the caller's access mask, so tests can hold KEY_READ or KEY_WRITE handles to the same
    // key and check which calls each one may make.
    HKEY Open(const char* path, std::uint32_t access) {
        HKEY key = 0;
        EXPECT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, path, access, &key)) << path;
        m_open.push_back(key);
        return key;
    }
    static void SetText(HKEY key, const char* name, const std::string& text) {
        // Stores size() + 1 bytes so the terminating NUL is part of the value: "x" is stored as 2
        // bytes. Later checks compare against name + '\0' and read data back as C strings. A fatal
        // failure here only leaves this helper, not the calling test.
        ASSERT_EQ(kRegSuccess, SetRegValue(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                           static_cast<std::uint32_t>(text.size() + 1)));
    }
    static void SetBytes(HKEY key, const char* name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(kRegSuccess, SetRegValue(key, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    }
    // Reads indexes 0, 1, 2, ... until the first call that does not succeed. Any error, not just
    // the end of the list, ends the loop, so a handle without read rights yields an empty list.
    static std::vector<std::string> SubkeyNames(HKEY key) {
        std::vector<std::string> names;
        std::string name;
        for (std::uint32_t index = 0; ReadRegKeyName(key, index, &name) == kRegSuccess; ++index)
            names.push_back(name);
        return names;
    }
    // Same loop over values. The RegValue is reused and refilled on each call.
    static std::vector<std::string> ValueNames(HKEY key) {
        std::vector<std::string> names;
        RegValue value;
        for (std::uint32_t index = 0; ReadRegValueAt(key, index, &value) == kRegSuccess; ++index)
            names.push_back(value.name);
        return names;
    }

    // Also closes handles that a test already closed itself; the second close fails and its result
    // is ignored.
    void TearDown() override {
        for (HKEY key : m_open)
            CloseRegKey(key);
    }

    // Data root for the test. StoreFile shows that Registry() is the file RegistryFile() reports
    // at the start and that Path() is the directory holding it.
    testing_support::TempRoot m_root;
    std::vector<HKEY> m_open;
};

// Names that look like paths, format strings or terminal controls are plain
// key and value names: they round-trip and never reach the file system.
TEST_F(RegistryTest, HostileNamesStayData) {
    // Each name is used as one key name and as a value name inside it. The 255-character name is
    // the longest key name NameAndSizeLimits accepts.
    const std::vector<std::string> names = {
        "..",
        ".",
        "a/b",
        "/etc/passwd",
        "tab\there",
        std::string("ctl\x01\x1b[2J"),
        "%s%n%x",
        "quote'\"",
        "semi;colon -- DROP TABLE reg_keys",
        "caf\xc3\xa9",
        std::string(255, 'n'),
    };
    HKEY parent = Create("SOFTWARE\\Hostile");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HKEY key = 0;
        // Backslash is the only separator, so "a/b" and "/etc/passwd" each create a single child
        // of parent.
        ASSERT_EQ(kRegSuccess, CreateRegKey(parent, name.c_str(), KEY_ALL_ACCESS, &key, nullptr));
        SetText(key, name.c_str(), name);
        CloseRegKey(key);

        // Reopening by name with KEY_READ proves the name was stored, not only kept in the
        // creating handle.
        ASSERT_EQ(kRegSuccess, OpenRegKey(parent, name.c_str(), KEY_READ, &key));
        RegValue value;
        ASSERT_EQ(kRegSuccess, ReadRegValue(key, name.c_str(), &value));
        EXPECT_EQ(name, value.name);
        // The stored data carries the NUL that SetText appends.
        EXPECT_EQ(name + '\0', std::string(value.data.begin(), value.data.end()));
        CloseRegKey(key);
    }
    std::vector<std::string> expected = names;
    // Builds the expected enumeration order: byte comparison after upper-casing ASCII letters. For
    // example, ".." sorts before "A..." and "caf\xc3\xa9" keeps its non-ASCII bytes as they are.
    std::sort(expected.begin(), expected.end(), [](const std::string& left, const std::string& right) {
        auto upper = [](std::string text) {
            for (char& c : text)
                c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            return text;
        };
        return upper(left) < upper(right);
    });
    EXPECT_EQ(expected, SubkeyNames(parent));

    // The data root holds the store and nothing named after a key.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Path()))
        EXPECT_EQ(0u, entry.path().filename().string().rfind("registry.db", 0)) << entry.path();
}

TEST_F(RegistryTest, NameAndSizeLimits) {
    HKEY key = Create("SOFTWARE\\Limits");
    struct Case {
        std::string subkey;
        std::uint32_t expected;
    };
    // 255 characters pass and 256 fail. One long component in the middle rejects the whole path. A
    // trailing separator is accepted and dropped, while leading, doubled or lone separators are
    // rejected.
    const std::vector<Case> cases = {
        {std::string(255, 'k'), kRegSuccess},
        {std::string(256, 'k'), kRegInvalidParameter},
        {std::string(300, 'k'), kRegInvalidParameter},
        {"a\\" + std::string(256, 'k') + "\\b", kRegInvalidParameter},
        {"trailing\\", kRegSuccess},
        {"\\leading", kRegInvalidParameter},
        {"double\\\\sep", kRegInvalidParameter},
        {"\\", kRegInvalidParameter},
    };
    for (const Case& test : cases) {
        HKEY sub = 0;
        // Names in failure messages are cut to 40 characters to keep the output readable.
        EXPECT_EQ(test.expected, CreateRegKey(key, test.subkey.c_str(), KEY_ALL_ACCESS, &sub, nullptr))
            << test.subkey.substr(0, 40);
        CloseRegKey(sub);
    }
    // Only the two accepted creates exist, and "trailing\\" is listed without its separator.
    EXPECT_EQ((std::vector<std::string>{std::string(255, 'k'), "trailing"}), SubkeyNames(key));

    // Exactly kMaxRegValueSize bytes is accepted; the push_back below makes it one byte too many.
    std::vector<std::uint8_t> data(kMaxRegValueSize, 0xAB);
    SetBytes(key, "big", REG_BINARY, data);
    data.push_back(0);
    EXPECT_EQ(kRegInvalidParameter,
              SetRegValue(key, "bigger", REG_BINARY, data.data(), static_cast<std::uint32_t>(data.size())));
    // The rejected write leaves no value behind. Null type and data pointers ask for nothing to be
    // returned.
    EXPECT_EQ(kRegNotFound, QueryRegValue(key, "bigger", nullptr, nullptr, nullptr));
    std::uint32_t size = 0;
    // With only the size pointer given, the call reports the stored length.
    ASSERT_EQ(kRegSuccess, QueryRegValue(key, "big", nullptr, nullptr, &size));
    EXPECT_EQ(kMaxRegValueSize, size);

    // Value names allow 16383 characters and reject 16384, a different limit from the 255 for key
    // names. Any one byte serves as data.
    SetBytes(key, std::string(16383, 'v').c_str(), REG_BINARY, {1});
    EXPECT_EQ(kRegInvalidParameter, SetRegValue(key, std::string(16384, 'v').c_str(), REG_BINARY, data.data(), 1));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
    std::uint32_t disposition = 0;
    HKEY key = Create("SOFTWARE\\Orvik Systems\\MixedCase", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    // Same path in other letter cases: the existing key is opened and disposition says so. The
    // handle is only recorded for TearDown.
    Create("software\\ORVIK SYSTEMS\\mixedcase", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    HKEY parent = Open("Software\\orvik systems", KEY_READ);
    // The parent lists the spelling from the first create, not the later one.
    EXPECT_EQ((std::vector<std::string>{"MixedCase"}), SubkeyNames(parent));

    SetBytes(key, "LawMode", REG_DWORD, {1, 0, 0, 0});
    SetBytes(key, "Other", REG_DWORD, {2, 0, 0, 0});
    // "LAWMODE" matches "LawMode": its data replaces the earlier data, no third value appears, and
    // the first spelling remains.
    SetBytes(key, "LAWMODE", REG_DWORD, {3, 0, 0, 0});
    RegValue value;
    ASSERT_EQ(kRegSuccess, ReadRegValue(key, "lawmode", &value));
    EXPECT_EQ("LawMode", value.name);
    EXPECT_EQ((std::vector<std::uint8_t>{3, 0, 0, 0}), value.data);
    EXPECT_EQ((std::vector<std::string>{"LawMode", "Other"}), ValueNames(key));
}

TEST_F(RegistryTest, EnumerationOrder) {
    HKEY key = Create("SOFTWARE\\Order");
    for (const char* name : {"beta", "Alpha", "_under", "gamma", "ALPHA2"})
        Create((std::string("SOFTWARE\\Order\\") + name).c_str());
    // Subkeys come back sorted without regard to case, not in creation order. "_under" is last
    // because '_' (0x5F) sorts after 'Z' (0x5A) once letters are upper-cased, and "ALPHA2" follows
    // its prefix "Alpha".
    EXPECT_EQ((std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma", "_under"}), SubkeyNames(key));

    // Values, unlike subkeys, enumerate in insertion order. "" is the default value.
    for (const char* name : {"z", "a", "m", ""})
        SetText(key, name, name);
    SetText(key, "A", "overwritten");  // keeps the place of "a"
    ASSERT_EQ(kRegSuccess, DeleteRegValue(key, "z"));
    SetText(key, "z", "again");  // goes to the end
    // "a" kept its place when overwritten through "A", and "z" moved to the end when it was
    // deleted and written again.
    EXPECT_EQ((std::vector<std::string>{"a", "m", "", "z"}), ValueNames(key));

    char name[16];
    std::uint32_t size = sizeof name;
    // Index 5 is one past the five subkeys and index 4 one past the four values. The size is reset
    // first because enumeration calls can change it.
    EXPECT_EQ(kRegNoMoreItems, EnumRegKey(key, 5, name, &size));
    size = sizeof name;
    EXPECT_EQ(kRegNoMoreItems, EnumRegValue(key, 4, name, &size, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, EnumerationBuffers) {
    HKEY key = Create("SOFTWARE\\Buffers");
    Create("SOFTWARE\\Buffers\\Subkey");
    SetBytes(key, "Value", REG_BINARY, {1, 2, 3});

    char name[7];
    std::uint32_t size = 6;  // no room for the NUL
    EXPECT_EQ(kRegMoreData, EnumRegKey(key, 0, name, &size));
    // On success and on kRegMoreData alike, size reports the name length without the NUL, so the
    // buffer needs length + 1 chars: "Subkey" needs 7.
    EXPECT_EQ(6u, size);
    size = sizeof name;
    ASSERT_EQ(kRegSuccess, EnumRegKey(key, 0, name, &size));
    EXPECT_STREQ("Subkey", name);
    EXPECT_EQ(6u, size);

    std::uint8_t data[3];
    // Two bytes of room for three bytes of data.
    std::uint32_t dataSize = 2;
    std::uint32_t type = 0;
    size = sizeof name;
    EXPECT_EQ(kRegMoreData, EnumRegValue(key, 0, name, &size, &type, data, &dataSize));
    // The failed call sets dataSize to the 3 bytes needed. The next call reuses that value, which
    // is what makes it succeed.
    EXPECT_EQ(3u, dataSize);
    size = sizeof name;
    ASSERT_EQ(kRegSuccess, EnumRegValue(key, 0, name, &size, &type, data, &dataSize));
    EXPECT_STREQ("Value", name);
    EXPECT_EQ(REG_BINARY, type);
    // "\1\2\3" holds the bytes 1, 2 and 3 as octal escapes.
    EXPECT_EQ(0, std::memcmp(data, "\1\2\3", 3));
}

// Types and raw bytes come back exactly as written, and the caller's buffer
// is filled only when it is large enough.
TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
    HKEY key = Create("SOFTWARE\\Values");
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Covers REG_SZ data with, without and with an inner NUL, stored as given, a one-byte
    // REG_DWORD, an unknown type, empty data, and a null name for the default value.
    const std::vector<Case> cases = {
        {"sz with nul", REG_SZ, {'a', 'b', 'c', 0}},
        {"sz without nul", REG_SZ, {'a', 'b', 'c'}},
        {"sz inner nul", REG_SZ, {'a', 0, 'b', 0}},
        {"expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"binary", REG_BINARY, {0, 255, 0, 1}},
        {"dword", REG_DWORD, {0x44, 0x33, 0x22, 0x11}},
        {"short dword", REG_DWORD, {7}},
        {"multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"odd type", 0x12345678, {9, 8, 7}},
        {"empty", REG_BINARY, {}},
        {nullptr, REG_SZ, {'d', 0}},
    };
    // All writes happen before any read, so each check also shows that later writes left earlier
    // values intact.
    for (const Case& test : cases)
        SetBytes(key, test.name, test.type, test.data);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name ? test.name : "(default)");
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        ASSERT_EQ(kRegSuccess, QueryRegValue(key, test.name, &type, nullptr, &size));
        EXPECT_EQ(test.type, type);
        ASSERT_EQ(test.data.size(), size);
        // Empty values skip the short-buffer check, since size - 1 would wrap around to the
        // largest uint32_t.
        if (size > 0) {
            std::vector<std::uint8_t> small(size, 0xEE);
            std::uint32_t smallSize = size - 1;
            EXPECT_EQ(kRegMoreData, QueryRegValue(key, test.name, nullptr, small.data(), &smallSize));
            EXPECT_EQ(size, smallSize);
            // A buffer one byte short gets kRegMoreData and the needed size, and none of its bytes
            // are written.
            EXPECT_EQ(std::vector<std::uint8_t>(size, 0xEE), small);
        }
        // Four spare bytes: the returned size is the value's size, not the buffer's. For "multi",
        // a 9-byte buffer reports 5.
        std::vector<std::uint8_t> buffer(size + 4, 0xEE);
        std::uint32_t bufferSize = size + 4;
        ASSERT_EQ(kRegSuccess, QueryRegValue(key, test.name, nullptr, buffer.data(), &bufferSize));
        EXPECT_EQ(size, bufferSize);
        EXPECT_EQ(test.data, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size));
    }
    RegValue value;
    ASSERT_EQ(kRegSuccess, ReadRegValue(key, "", &value));  // "" and null both name the default value
    EXPECT_EQ((std::vector<std::uint8_t>{'d', 0}), value.data);
}

TEST_F(RegistryTest, OpenAndCreate) {
    HKEY key = 0;
    EXPECT_EQ(kRegNotFound, OpenRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", KEY_READ, &key));
    // The failed open leaves the out-handle at 0.
    EXPECT_EQ(0u, key);

    std::uint32_t disposition = 0;
    // Intermediate keys A and B are created on the way, so opening SOFTWARE\\A\\B below succeeds.
    HKEY deep = Create("SOFTWARE\\A\\B\\C", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    Open("SOFTWARE\\A\\B", KEY_READ);
    SetText(deep, "x", "1");

    // An empty subkey opens the same key as a new handle.
    HKEY again = 0;
    ASSERT_EQ(kRegSuccess, OpenRegKey(deep, "", KEY_READ, &again));
    EXPECT_NE(deep, again);
    EXPECT_EQ(kRegSuccess, QueryRegValue(again, "x", nullptr, nullptr, nullptr));
    EXPECT_EQ(kRegSuccess, CloseRegKey(again));
    // A closed handle is unknown afterwards: closing it again and using it both give
    // kRegInvalidHandle.
    EXPECT_EQ(kRegInvalidHandle, CloseRegKey(again));
    EXPECT_EQ(kRegInvalidHandle, QueryRegValue(again, "x", nullptr, nullptr, nullptr));

    // The roots are separate trees; the roots that hold no keys fail.
    EXPECT_EQ(kRegNotFound, OpenRegKey(HKEY_CURRENT_USER, "SOFTWARE\\A", KEY_READ, &key));
    // HKEY_USERS fails as an invalid handle rather than as a missing key.
    EXPECT_EQ(kRegInvalidHandle, OpenRegKey(HKEY_USERS, "", KEY_READ, &key));
    // Closing a root handle succeeds and leaves the root usable.
    EXPECT_EQ(kRegSuccess, CloseRegKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", KEY_READ, &key));
    CloseRegKey(key);
}

TEST_F(RegistryTest, DeleteValuesAndKeys) {
    HKEY key = Create("SOFTWARE\\Del");
    Create("SOFTWARE\\Del\\Child\\Grandchild");
    SetText(key, "v", "x");
    // Value deletion ignores case, and a second delete finds nothing.
    EXPECT_EQ(kRegSuccess, DeleteRegValue(key, "V"));
    EXPECT_EQ(kRegNotFound, DeleteRegValue(key, "v"));

    // DeleteRegKey refuses a key that still has a subkey, returning kRegAccessDenied rather than
    // removing the branch.
    EXPECT_EQ(kRegAccessDenied, DeleteRegKey(key, "Child"));
    EXPECT_EQ(kRegNotFound, DeleteRegKey(key, "Nobody"));
    // An empty subkey does not mean the key itself, unlike in OpenRegKey.
    EXPECT_EQ(kRegInvalidParameter, DeleteRegKey(key, ""));
    // A multi-part path deletes only its last key. Child, now empty, can then be deleted under a
    // differently cased name.
    EXPECT_EQ(kRegSuccess, DeleteRegKey(key, "Child\\Grandchild"));
    EXPECT_EQ(kRegSuccess, DeleteRegKey(key, "child"));
    EXPECT_TRUE(SubkeyNames(key).empty());

    HKEY tree = Create("SOFTWARE\\Del\\Tree\\Deep\\Deeper");
    SetText(tree, "v", "x");
    // DeleteRegTree removes the branch with its subkeys and values. The handle still held on the
    // deepest key reports kRegKeyDeleted.
    EXPECT_EQ(kRegSuccess, DeleteRegTree(key, "Tree"));
    EXPECT_TRUE(SubkeyNames(key).empty());
    EXPECT_EQ(kRegKeyDeleted, QueryRegValue(tree, "v", nullptr, nullptr, nullptr));
}

// A handle whose key another handle (or process) deleted fails every call,
// also after a key of the same name is created again.
TEST_F(RegistryTest, HandleToDeletedKey) {
    HKEY stale = Create("SOFTWARE\\Gone\\Key");
    SetText(stale, "v", "x");
    HKEY parent = Create("SOFTWARE\\Gone");
    ASSERT_EQ(kRegSuccess, DeleteRegTree(parent, "Key"));
    // Recreating a key with the same name does not revive the old handle.
    Create("SOFTWARE\\Gone\\Key");

    HKEY sub = 0;
    RegKeyInfo info;
    std::string name;
    EXPECT_EQ(kRegKeyDeleted, QueryRegValue(stale, "v", nullptr, nullptr, nullptr));
    EXPECT_EQ(kRegKeyDeleted, SetRegValue(stale, "v", REG_BINARY, nullptr, 0));
    EXPECT_EQ(kRegKeyDeleted, ReadRegKeyName(stale, 0, &name));
    EXPECT_EQ(kRegKeyDeleted, QueryRegKeyInfo(stale, &info));
    EXPECT_EQ(kRegKeyDeleted, CreateRegKey(stale, "sub", KEY_ALL_ACCESS, &sub, nullptr));
    RegValue value;
    EXPECT_EQ(kRegKeyDeleted, ReadRegValue(stale, "v", &value));
    EXPECT_EQ(kRegKeyDeleted, OpenRegKey(stale, "", KEY_READ, &sub));
    EXPECT_EQ(kRegKeyDeleted, OpenRegKey(stale, "a\\b", KEY_READ, &sub));
    // None of the failing create or open calls gave sub a handle.
    EXPECT_EQ(0u, sub);
    // Closing a handle to a deleted key still succeeds.
    EXPECT_EQ(kRegSuccess, CloseRegKey(stale));

    // A deleted key says so before a right the handle lacks.
    HKEY writeOnly = 0;
    // Opened by hand so a failed open stops the test through ASSERT, then recorded for TearDown.
    ASSERT_EQ(kRegSuccess, OpenRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone\\Key", KEY_WRITE, &writeOnly));
    m_open.push_back(writeOnly);
    EXPECT_EQ(kRegAccessDenied, QueryRegValue(writeOnly, "v", nullptr, nullptr, nullptr));
    ASSERT_EQ(kRegSuccess, DeleteRegTree(parent, "Key"));
    // The same call that was refused for lacking read rights now reports the deletion, so the
    // deleted-key check comes before the rights check.
    EXPECT_EQ(kRegKeyDeleted, QueryRegValue(writeOnly, "v", nullptr, nullptr, nullptr));
}

// Paths deeper than one lookup statement follows are walked in parts: every
// depth opens the right key, and a missing component at any depth is not found.
TEST_F(RegistryTest, DeepPaths) {
    // Each count is the total number of components. For 8, the path is
    // SOFTWARE\\Deep8\\L3\\...\\L8: 2 + 6 components.
    for (const int components : {8, 9, 16, 17, 21}) {
        std::string path = "SOFTWARE\\Deep" + std::to_string(components);
        for (int level = 3; level <= components; ++level)
            path += "\\L" + std::to_string(level);
        HKEY created = Create(path.c_str());
        SetText(created, "depth", std::to_string(components));

        std::string otherCase = path;
        for (char& c : otherCase)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        HKEY opened = Open(otherCase.c_str(), KEY_READ);
        RegValue value;
        // The value name is matched without regard to case too. Reading data as a C string relies
        // on the NUL stored by SetText.
        ASSERT_EQ(kRegSuccess, ReadRegValue(opened, "DEPTH", &value)) << components;
        EXPECT_EQ(std::to_string(components), std::string(reinterpret_cast<const char*>(value.data.data())));

        std::string early = path;
        // Renames the third component, turning "...\\Deep8\\L3\\L4..." into
        // "...\\Deep8\\X3\\L4...". find returns the backslash, so + 1 starts at 'L'.
        early.replace(early.find("\\L3") + 1, 2, "X3");
        // Paths missing a component at the end, with a wrong last component such as "L8X", or with
        // a wrong component near the start.
        for (const std::string& missingPath : {path + "\\Nobody", path + "X", early}) {
            HKEY missing = 0;
            EXPECT_EQ(kRegNotFound, OpenRegKey(HKEY_LOCAL_MACHINE, missingPath.c_str(), KEY_READ, &missing))
                << missingPath;
            EXPECT_EQ(0u, missing);
        }
    }
}

// A value read below a key gives what opening the subkey for reading and then
// querying it gives, whatever the depth and the rights of the key's handle.
TEST_F(RegistryTest, SubkeyValueReads) {
    HKEY top = Create("SOFTWARE\\Below");
    SetText(top, "own", "top");
    std::string deepPath = "A";
    for (int level = 1; level < 12; ++level)
        deepPath += "\\L" + std::to_string(level);
    SetText(Create(("SOFTWARE\\Below\\" + deepPath).c_str()), "v", "deep");
    SetText(Create("SOFTWARE\\Below\\B\\C"), "v", "bc");
    HKEY writeOnly = Open("SOFTWARE\\Below", KEY_WRITE);

    struct Case {
        HKEY key;
        std::string subkey;
        const char* name;
        std::uint32_t result;
        std::string text;
    };
    // Case-insensitive subkey and value names, an empty subkey meaning the key itself, a
    // write-only handle that still reads below it, missing keys and values at several depths, a
    // doubled separator, and an unknown handle.
    const Case cases[] = {
        {top, "b\\c", "V", kRegSuccess, "bc"},
        {top, "", "own", kRegSuccess, "top"},
        {writeOnly, "B\\C", "v", kRegSuccess, "bc"},
        {top, "B\\Nobody", "v", kRegNotFound, ""},
        {top, "B\\C", "nothing", kRegNotFound, ""},
        {top, deepPath, "v", kRegSuccess, "deep"},
        {top, deepPath + "\\Nobody", "v", kRegNotFound, ""},
        {top, "X\\" + deepPath, "v", kRegNotFound, ""},
        {top, "B\\\\C", "v", kRegInvalidParameter, ""},
        {0x7777, "B\\C", "v", kRegInvalidHandle, ""},
    };
    for (const Case& c : cases) {
        // Zeroed so std::string(text) stops at a NUL if one is returned.
        char text[16] = {};
        std::uint32_t size = sizeof text;
        std::uint32_t type = 0;
        const std::uint32_t result = QueryRegSubkeyValue(c.key, c.subkey.c_str(), c.name, &type,
                                                         reinterpret_cast<std::uint8_t*>(text), &size);
        EXPECT_EQ(c.result, result) << c.subkey << " " << c.name;
        if (result == kRegSuccess) {
            EXPECT_EQ(c.text, std::string(text)) << c.subkey;
            // The size includes the stored NUL: "bc" gives 3.
            EXPECT_EQ(c.text.size() + 1, size);
            EXPECT_EQ(REG_SZ, type);
        }
    }

    // A buffer too small gets the size needed; without one only the size is read.
    std::uint8_t small[1];
    std::uint32_t size = sizeof small;
    EXPECT_EQ(kRegMoreData, QueryRegSubkeyValue(top, "B\\C", "v", nullptr, small, &size));
    // The one-byte buffer gets kRegMoreData and the size needed for "bc" and its NUL.
    EXPECT_EQ(3u, size);
    size = 0;
    EXPECT_EQ(kRegSuccess, QueryRegSubkeyValue(top, deepPath.c_str(), "v", nullptr, nullptr, &size));
    // No buffer and a zero size still succeed and report 5, "deep" plus its NUL.
    EXPECT_EQ(5u, size);

    // Below a deleted key every read says so, at any depth.
    HKEY stale = Open("SOFTWARE\\Below\\B", KEY_READ);
    // After B is deleted, even paths that never existed below it, such as deepPath, report
    // kRegKeyDeleted rather than kRegNotFound.
    ASSERT_EQ(kRegSuccess, DeleteRegTree(top, "B"));
    EXPECT_EQ(kRegKeyDeleted, QueryRegSubkeyValue(stale, "C", "v", nullptr, nullptr, &size));
    EXPECT_EQ(kRegKeyDeleted, QueryRegSubkeyValue(stale, "", "v", nullptr, nullptr, &size));
    EXPECT_EQ(kRegKeyDeleted, QueryRegSubkeyValue(stale, deepPath.c_str(), "v", nullptr, nullptr, &size));
}

TEST_F(RegistryTest, RightsOfTheHandle) {
    Create("SOFTWARE\\Rights\\Existing");
    HKEY writable = Create("SOFTWARE\\Rights");
    SetText(writable, "v", "x");
    HKEY readOnly = Open("SOFTWARE\\Rights", KEY_READ);
    HKEY writeOnly = Open("SOFTWARE\\Rights", KEY_WRITE);

    HKEY sub = 0;
    EXPECT_EQ(kRegAccessDenied, SetRegValue(readOnly, "v", REG_BINARY, nullptr, 0));
    EXPECT_EQ(kRegAccessDenied, DeleteRegValue(readOnly, "v"));
    EXPECT_EQ(kRegAccessDenied, DeleteRegKey(readOnly, "Existing"));
    EXPECT_EQ(kRegAccessDenied, DeleteRegTree(readOnly, "Existing"));
    EXPECT_EQ(kRegAccessDenied, CreateRegKey(readOnly, "New", KEY_ALL_ACCESS, &sub, nullptr));
    // Opening an existing key through CreateRegKey needs no write right.
    EXPECT_EQ(kRegSuccess, CreateRegKey(readOnly, "Existing", KEY_READ, &sub, nullptr));  // nothing to create
    CloseRegKey(sub);

    std::string name;
    EXPECT_EQ(kRegAccessDenied, QueryRegValue(writeOnly, "v", nullptr, nullptr, nullptr));
    EXPECT_EQ(kRegAccessDenied, ReadRegKeyName(writeOnly, 0, &name));
    // A write-only handle may set values but neither read nor enumerate them.
    EXPECT_EQ(kRegSuccess, SetRegValue(writeOnly, "w", REG_BINARY, nullptr, 0));

    // Nothing the refused calls tried has happened.
    EXPECT_EQ((std::vector<std::string>{"v", "w"}), ValueNames(writable));
    EXPECT_EQ((std::vector<std::string>{"Existing"}), SubkeyNames(writable));
}

TEST_F(RegistryTest, KeyInfo) {
    HKEY key = Create("SOFTWARE\\Info");
    RegKeyInfo info;
    ASSERT_EQ(kRegSuccess, QueryRegKeyInfo(key, &info));
    // One check covers all five fields of a new, empty key.
    EXPECT_EQ(0u, info.subKeys + info.values + info.maxSubKeyLength + info.maxValueNameLength + info.maxValueLength);

    Create("SOFTWARE\\Info\\ab");
    Create("SOFTWARE\\Info\\abcde");
    SetText(key, "x", "0123456789");
    SetText(key, "longer", "1");
    ASSERT_EQ(kRegSuccess, QueryRegKeyInfo(key, &info));
    EXPECT_EQ(2u, info.subKeys);
    // Name lengths exclude the NUL: "abcde" gives 5, and "longer" below gives 6.
    EXPECT_EQ(5u, info.maxSubKeyLength);
    EXPECT_EQ(2u, info.values);
    EXPECT_EQ(6u, info.maxValueNameLength);
    // The value length counts data bytes, including the NUL SetText stores: "0123456789" gives 11.
    EXPECT_EQ(11u, info.maxValueLength);
}

TEST_F(RegistryTest, TransactionCommitsAllOrNothing) {
    HKEY key = Create("SOFTWARE\\Tx");
    {
        // The registry calls below take no transaction argument, yet they are undone when this
        // object is destroyed without Commit, so the active transaction covers them implicitly.
        RegistryTransaction transaction;
        ASSERT_EQ(kRegSuccess, transaction.Begin());
        SetText(key, "dropped", "x");
        Create("SOFTWARE\\Tx\\DroppedKey");
    }  // rolled back
    EXPECT_TRUE(ValueNames(key).empty());
    EXPECT_TRUE(SubkeyNames(key).empty());

    RegistryTransaction transaction;
    ASSERT_EQ(kRegSuccess, transaction.Begin());
    SetText(key, "kept", "x");
    // A failing call inside the transaction does not end it.
    EXPECT_EQ(kRegNotFound, DeleteRegKey(key, "..\\.."));
    Create("SOFTWARE\\Tx\\KeptKey");
    ASSERT_EQ(kRegSuccess, transaction.Commit());
    // After the first Commit the transaction is over, so a second Commit is refused.
    EXPECT_EQ(kRegInvalidParameter, transaction.Commit());
    EXPECT_EQ((std::vector<std::string>{"kept"}), ValueNames(key));
    EXPECT_EQ((std::vector<std::string>{"KeptKey"}), SubkeyNames(key));
}

// Values persist in the file, and handles do not survive a change of file.
TEST_F(RegistryTest, StoreFile) {
    HKEY key = Create("SOFTWARE\\Persist");
    SetText(key, "v", "kept");
    // By default the store is the file the fixture's TempRoot names.
    EXPECT_EQ(m_root.Registry().string(), RegistryFile());

    const std::string other = (m_root.Path() / "other.db").string();
    SetRegistryFile(other);
    EXPECT_EQ(other, RegistryFile());
    // Switching files invalidates the old handle, reported as kRegInvalidHandle rather than
    // kRegKeyDeleted, and the new file has none of the old keys.
    EXPECT_EQ(kRegInvalidHandle, QueryRegValue(key, "v", nullptr, nullptr, nullptr));
    HKEY missing = 0;
    EXPECT_EQ(kRegNotFound, OpenRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Persist", KEY_READ, &missing));

    // An empty name drops the explicit file. With the variable removed, the default resolves to
    // registry.db in the data root.
    SetRegistryFile("");
    // Without $TOVRA_REGISTRY the store lies in the data root.
    unsetenv("TOVRA_REGISTRY");
    EXPECT_EQ((m_root.Path() / "registry.db").string(), RegistryFile());
    // Back on that file, the value written at the start of the test is read again from it.
    HKEY reopened = Open("SOFTWARE\\Persist", KEY_READ);
    RegValue value;
    ASSERT_EQ(kRegSuccess, ReadRegValue(reopened, "v", &value));
    EXPECT_EQ("kept", std::string(reinterpret_cast<const char*>(value.data.data())));
}

}  // namespace
}  // namespace platform
