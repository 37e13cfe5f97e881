// CRegKeyHandle and CRegKey: root prefixes, open-or-create, reads with
// defaults and the writes that create their subkeys.
#include "RegistryAccess/RegKey.h"

#include "testing/RegistryValues.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::kRegSuccess;
using testing_support::SetRegRaw;

// Each test works in its own registry root held by m_root.
class RegKeyTest : public ::testing::Test {
protected:
    // True when the key exists below root.
    static bool Exists(platform::HKEY root, const char* path) {
        platform::HKEY key = 0;
        if (platform::OpenRegKey(root, path, platform::KEY_READ, &key) != kRegSuccess)
            return false;
        platform::CloseRegKey(key);
        return true;
    }
    testing_support::TempRoot m_root;
};

TEST_F(RegKeyTest, OpenChoosesTheRootAndCreatesThePath) {
    struct Case {
        const char* path;
        bool currentUser;
        platform::HKEY root;
        const char* created;
    };
    // A root prefix is matched without regard to case. Without a prefix, the third argument of
    // Open picks the root: true gives HKEY_CURRENT_USER, false gives HKEY_LOCAL_MACHINE.
    // "HKEY_CURRENT_USERX" is not a prefix, so the whole text becomes a path below
    // HKEY_LOCAL_MACHINE.
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software\\One", false, HKEY_CURRENT_USER, "Software\\One"},
        {"hkey_current_user\\Software\\Two", false, HKEY_CURRENT_USER, "Software\\Two"},
        {"HKEY_LOCAL_MACHINE\\Software\\Three", true, HKEY_LOCAL_MACHINE, "Software\\Three"},
        {"Hkey_Local_Machine\\Software\\Four", true, HKEY_LOCAL_MACHINE, "Software\\Four"},
        {"Software\\Five", true, HKEY_CURRENT_USER, "Software\\Five"},
        {"Software\\Six", false, HKEY_LOCAL_MACHINE, "Software\\Six"},
        {"HKEY_CURRENT_USERX\\Seven", false, HKEY_LOCAL_MACHINE, "HKEY_CURRENT_USERX\\Seven"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        CRegKey key;
        EXPECT_TRUE(key.Open(test.path, true, test.currentUser));
        EXPECT_TRUE(Exists(test.root, test.created));
        const platform::HKEY other = test.root == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // The path is created below only the chosen root.
        EXPECT_FALSE(Exists(other, test.created));
    }
    CRegKey key;
    // A null path fails, and so does a 256-character key name.
    EXPECT_FALSE(key.Open(nullptr, true, false));
    EXPECT_FALSE(key.Open(("Software\\" + std::string(256, 'x')).c_str(), true, false));
}

TEST_F(RegKeyTest, ReadsWithDefaults) {
    // Bytes 0x39,0x30,0,0 read little-endian give 0x3039, which is 12345.
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "TelnetPort", platform::REG_DWORD, {0x39, 0x30, 0, 0});
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "Empty", platform::REG_SZ, {0});
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "NoNul", platform::REG_SZ, {'a', 'b', 'c'});
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "Short", platform::REG_BINARY, {0x05, 0x01});
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "Long", platform::REG_BINARY, {1, 2, 3, 4, 5});
    SetRegRaw("SOFTWARE\\Orvik Systems\\Tovra\\Telnet", "Text", platform::REG_SZ, {'1', '2', 0});

    CRegKey key;
    ASSERT_TRUE(key.Open("SOFTWARE\\Orvik Systems\\Tovra", true, false));
    EXPECT_EQ(12345u, key.GetDword("Telnet", "TelnetPort", 123));
    EXPECT_EQ(8u, key.GetDword("Telnet", "MaxClients", 8));
    EXPECT_EQ(8u, key.GetDword("Missing", "MaxClients", 8));
    // Reading below a missing subkey gives the default and creates nothing.
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvik Systems\\Tovra\\Missing"));
    // A value of another type is read by its first bytes, zero-filled, when it has at most four.
    EXPECT_EQ(0x0105u, key.GetDword("Telnet", "Short", 0));
    // '1','2',NUL is the three bytes 0x31,0x32,0x00, so it reads as 0x3231.
    EXPECT_EQ(0x3231u, key.GetDword("Telnet", "Text", 0));
    EXPECT_EQ(77u, key.GetDword("Telnet", "Long", 77));

    const char* def = "default";
    // An empty stored text gives "", not the default.
    EXPECT_STREQ("", key.GetString("Telnet", "Empty", def));
    // EXPECT_EQ compares pointers: a missing value returns the default pointer itself.
    EXPECT_EQ(def, key.GetString("Telnet", "Login", def));
    EXPECT_EQ(def, key.GetString("Missing", "Login", def));
    // Texts come back NUL-terminated even when stored without one, also after a longer one.
    const std::string longText(300, 'L');
    ASSERT_TRUE(key.SetString("Telnet", "Long text", longText.c_str()));
    EXPECT_EQ(longText, key.GetString("Telnet", "Long text", def));
    // This text is read after the 300-character one and still comes back with its own end.
    EXPECT_STREQ("abc", key.GetString("Telnet", "NoNul", def));
    EXPECT_STREQ("12", key.GetString("Telnet", "Text", def));

    // An unopened key gives the defaults.
    CRegKey closed;
    // A key never opened returns the defaults without touching the registry.
    EXPECT_EQ(9u, closed.GetDword("Telnet", "TelnetPort", 9));
    EXPECT_EQ(def, closed.GetString("Telnet", "Text", def));
}

TEST_F(RegKeyTest, WritesCreateTheirSubkeys) {
    CRegKey key;
    ASSERT_TRUE(key.Open("SOFTWARE\\Orvik Systems\\Tovra", true, false));
    // The write creates New and Deeper together.
    EXPECT_TRUE(key.SetDword("New\\Deeper", "Count", 42));
    EXPECT_TRUE(key.SetString("Telnet", "Login", "changed"));
    EXPECT_EQ(42u, key.GetDword("New\\Deeper", "Count", 0));
    EXPECT_STREQ("changed", key.GetString("Telnet", "Login", "tarvel"));

    // A null text fails before any subkey is created.
    EXPECT_FALSE(key.SetString("NullText", "Login", nullptr));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvik Systems\\Tovra\\NullText"));
    // A 300-character subkey name makes the write fail.
    EXPECT_FALSE(key.SetDword(("Bad\\" + std::string(300, 'b')).c_str(), "x", 1));

    key.Close();
    // After Close, writes fail.
    EXPECT_FALSE(key.SetDword("Telnet", "Count", 1));
}

TEST_F(RegKeyTest, HandleOwnership) {
    CRegKeyHandle root(HKEY_LOCAL_MACHINE);
    // Closing a handle that wraps a root key returns 0 and keeps that root.
    EXPECT_EQ(0u, root.Close());
    EXPECT_EQ(HKEY_LOCAL_MACHINE, root.GetKey());

    CRegKeyHandle handle;
    bool created = false;
    ASSERT_EQ(kRegSuccess, handle.OpenOrCreate(root, "SOFTWARE\\Owned", platform::KEY_READ, &created));
    EXPECT_TRUE(created);
    const platform::HKEY first = handle.GetKey();

    // Opening again releases the key held before.
    ASSERT_EQ(kRegSuccess, handle.OpenOrCreate(root, "SOFTWARE\\Owned", platform::KEY_READ, &created));
    EXPECT_FALSE(created);
    // Reopening closed the first handle, so closing it again reports an invalid handle.
    EXPECT_EQ(platform::kRegInvalidHandle, platform::CloseRegKey(first));

    // A handle opened for reading refuses writes and keeps the result.
    EXPECT_EQ(platform::kRegAccessDenied, handle.SetDword("x", 1));
    EXPECT_EQ(platform::kRegAccessDenied, handle.GetLastError());

    // Creating below a read-only handle works: the parent is reopened for creation.
    CRegKeyHandle child;
    // Creating a child works below a handle opened only for reading.
    ASSERT_EQ(kRegSuccess, child.OpenOrCreate(handle, "Child", platform::KEY_WRITE, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(kRegSuccess, child.SetString("name", "text"));
    std::uint8_t text[8];
    std::uint32_t size = sizeof text;
    std::uint32_t type = 0;
    // A handle opened for writing cannot query.
    EXPECT_EQ(platform::kRegAccessDenied, child.QueryValue("name", text, &size, &type));

    CRegKeyHandle reader;
    // "child" finds "Child": key names are matched without regard to case.
    ASSERT_EQ(kRegSuccess, reader.Open(handle, "child", platform::KEY_READ));
    ASSERT_EQ(kRegSuccess, reader.QueryValue("name", text, &size, &type));
    EXPECT_EQ(platform::REG_SZ, type);
    // The size counts the NUL: 4 characters plus 1.
    EXPECT_EQ(5u, size);
    EXPECT_STREQ("text", reinterpret_cast<const char*>(text));

    EXPECT_EQ(platform::kRegNotFound, reader.Open(handle, "Nobody", platform::KEY_READ));
    // A failed open leaves the handle empty and records the error.
    EXPECT_EQ(0u, reader.GetKey());
    EXPECT_EQ(platform::kRegNotFound, reader.GetLastError());

    const platform::HKEY owned = child.GetKey();
    EXPECT_EQ(kRegSuccess, child.Close());
    EXPECT_EQ(0u, child.GetKey());
    // Close released the child's key, so closing it directly reports an invalid handle.
    EXPECT_EQ(platform::kRegInvalidHandle, platform::CloseRegKey(owned));
}

}  // namespace
