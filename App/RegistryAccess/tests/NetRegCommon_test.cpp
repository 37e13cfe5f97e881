// The hub's global settings: defaults and error lines with the key missing,
// values seeded with the regtool program, the values written back, and the
// console password kept as a hash.
#include "RegistryAccess/NetRegCommon.h"

#include "ErrorLines.h"
#include "RegistryAccess/RegKey.h"
#include "RegistryAccess/TelnetSettings.h"
#include "foundation/Trace.h"
#include "platform/PasswordHash.h"
#include "platform/Registry.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Regtool takes the full path with its root prefix, while Stored and KeyExists open
// kHubSettingsKey below HKEY_LOCAL_MACHINE; the tests only hold together if both name the same
// key.
constexpr char kKey[] = "HKLM\\SOFTWARE\\Orvik Systems\\Tovra";
// The text each reader traces when the hub key cannot be opened; the cases below prefix it with
// the caller's header, or with nothing for the readers that trace it bare.
constexpr char kOpenFailed[] = "RegOpenKeyEx failed SOFTWARE\\Orvik Systems\\Tovra\n";

// Each test gets its own registry root in m_root and an error sink in m_errors that collects
// error-module lines while the test runs. m_root is declared first, so it is built before the sink
// and destroyed after it.
class NetRegCommonTest : public ::testing::Test {
protected:
    // CNetRegCommon's constructor sets these globals and they outlive each test. SetUp and
    // TearDown both reset them to what a missing value leaves: LocalBusy true, SendISDNRestart
    // false.
    void SetUp() override {
        g_bLocalBusy = true;
        g_bSendISDNRestart = false;
    }
    void TearDown() override {
        g_bLocalBusy = true;
        g_bSendISDNRestart = false;
    }

    // Runs the regtool program with these arguments; true when it succeeds.
    static bool Regtool(const std::vector<std::string>& arguments) {
        // The program path and every argument are wrapped in single quotes so the shell passes
        // spaces and backslashes in key paths through unchanged.
        std::string command = "'" + std::string(TOVRA_BIN_DIR) + "/regtool'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        // std::system gives the shell's status; only zero counts as success.
        return std::system(command.c_str()) == 0;
    }

    // Reads one raw value through the platform layer, not through the classes under test. If the
    // key is missing the result is an empty RegValue; if only the value is missing the test fails
    // and names it.
    static platform::RegValue Stored(const char* name) {
        platform::HKEY key = 0;
        platform::RegValue value;
        if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, kHubSettingsKey, platform::KEY_READ, &key) ==
            platform::kRegSuccess) {
            EXPECT_EQ(platform::kRegSuccess, platform::ReadRegValue(key, name, &value)) << name;
            platform::CloseRegKey(key);
        }
        return value;
    }

    static std::string StoredText(const char* name) {
        const platform::RegValue value = Stored(name);
        // The string is built from every stored byte, so a terminating NUL stays in the result,
        // which is why WritesBack expects "\0" at the end.
        return std::string(value.data.begin(), value.data.end());
    }

    // Lets a test show that failed reads and writes never create the hub key.
    static bool KeyExists() {
        platform::HKEY key = 0;
        if (platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, kHubSettingsKey, platform::KEY_READ, &key) !=
            platform::kRegSuccess)
            return false;
        platform::CloseRegKey(key);
        return true;
    }

    testing_support::TempRoot m_root;
    ErrorLines m_errors;
};

// The constructor alone tries three reads, each tracing one open failure, in the order checked
// below.
TEST_F(NetRegCommonTest, KeyMissingGivesDefaultsAndOneErrorLinePerOpen) {
    // Set opposite to their defaults, to show that a failed open leaves the globals as they were.
    g_bLocalBusy = false;  // the flags keep their last values
    g_bSendISDNRestart = true;
    CNetRegCommon settings;
    EXPECT_EQ(
        (std::vector<std::string>{std::string("readLawMode::") + kOpenFailed, std::string("readHostId::") + kOpenFailed,
                                  std::string("readAdvertisePort::") + kOpenFailed}),
        m_errors.Take());
    EXPECT_FALSE(g_bLocalBusy);
    EXPECT_TRUE(g_bSendISDNRestart);
    // With no key the scan order keeps its starting value of 0.
    EXPECT_EQ(0u, settings.GetOutgoingScanOrder());

    // Each case calls one accessor with the key still missing and gives both the value it must
    // return and the single error line it must trace.
    struct Case {
        const char* what;
        std::function<std::uint32_t()> call;
        std::uint32_t expected;
        std::string line;
    };
    // Filled with "stale" so the check after the loop proves that a failed getTelnetLogin empties
    // the buffer.
    char login[kTelnetTextSize] = "stale";
    const std::vector<Case> cases = {
        {"law mode", [&] { return settings.readLawMode(); }, 0, std::string("readLawMode::") + kOpenFailed},
        {"host id", [&] { return settings.readHostId(7); }, 7, std::string("readHostId::") + kOpenFailed},
        {"port", [&] { return settings.readAdvertisePort(8100); }, 8100,
         std::string("readAdvertisePort::") + kOpenFailed},
        {"simulate", [&] { return settings.readSimulateNetwork(); }, 0, kOpenFailed},
        {"seized", [&] { return settings.readTimeOutOnSeized(); }, 10, kOpenFailed},
        {"dial", [&] { return settings.readTimeOutOnDial(); }, 5, std::string("readTimeOutOnDial::") + kOpenFailed},
        {"login", [&] { return settings.getTelnetLogin(login) ? 1u : 0u; }, 0,
         std::string("getTelnetLogin::") + kOpenFailed},
        {"password check", [&] { return settings.CheckTelnetPass("") ? 1u : 0u; }, 0,
         std::string("getTelnetPassWord::") + kOpenFailed},
        {"password set", [&] { return settings.SetTelnetPass("secret") ? 1u : 0u; }, 0,
         std::string("SetTelnetPass:") + kOpenFailed},
        {"board revision",
         [&] {
             settings.writeBoardRev("Version", 99);
             return 0u;
         },
         0, "writeBoardRev::RegOpenKeyEx failed write SOFTWARE\\Orvik Systems\\Tovra\n"},
        {"boards",
         [&] {
             settings.writeMaxBoards(2);
             return 0u;
         },
         0, "writeMaxBoards::RegOpenKeyEx failed write SOFTWARE\\Orvik Systems\\Tovra\n"},
    };
    // Take empties the sink after every call, so each case is checked against its own line only.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(test.expected, test.call());
        EXPECT_EQ(std::vector<std::string>{test.line}, m_errors.Take());
    }
    EXPECT_STREQ("", login);
    // readBlockCallerID fails quietly and gives false.
    EXPECT_FALSE(settings.readBlockCallerID());
    EXPECT_TRUE(m_errors.Take().empty());  // no line for the caller-id flag
    // Every call above, writes included, stopped at the open.
    EXPECT_FALSE(KeyExists());             // nothing creates the key
}

TEST_F(NetRegCommonTest, ValuesSetWithRegtool) {
    const std::vector<std::vector<std::string>> sets = {
        {"LawMode", "dword", "2"},           {"OutgoingScanOrder", "dword", "1"}, {"HostID", "dword", "5"},
        {"LocalBusy", "dword", "0"},         {"SendISDNRestart", "dword", "1"},   {"AdvPort", "dword", "9100"},
        {"SimulateNetwork", "dword", "3"},   {"TimeOutOnSeized", "dword", "20"},  {"TimeOutDialOut", "dword", "7"},
        {"BlockCallerID", "dword", "0x100"}, {"loginname", "sz", "maint"},
    };
    // ASSERT stops at the first value regtool cannot set and reports its name.
    for (const auto& set : sets)
        ASSERT_TRUE(Regtool({"set", kKey, set[0], set[1], set[2]})) << set[0];

    CNetRegCommon settings;
    EXPECT_EQ(2u, settings.readLawMode());
    EXPECT_EQ(1u, settings.GetOutgoingScanOrder());
    EXPECT_EQ(5u, settings.readHostId(1));
    // A stored LocalBusy of 0 clears the global during construction; SendISDNRestart 1 sets its
    // flag the same way.
    EXPECT_FALSE(g_bLocalBusy);
    EXPECT_TRUE(g_bSendISDNRestart);
    EXPECT_EQ(9100u, settings.readAdvertisePort(8100));
    EXPECT_EQ(3u, settings.readSimulateNetwork());
    EXPECT_EQ(20u, settings.readTimeOutOnSeized());
    EXPECT_EQ(7u, settings.readTimeOutOnDial());
    // 0x100 has a low byte of 0, so the flag is false; 0x101 below has a low byte of 1 and reads
    // true.
    EXPECT_FALSE(settings.readBlockCallerID());  // only the low byte counts
    char login[kTelnetTextSize];
    ASSERT_TRUE(settings.getTelnetLogin(login));
    EXPECT_STREQ("maint", login);
    EXPECT_TRUE(m_errors.Take().empty());

    ASSERT_TRUE(Regtool({"set", kKey, "BlockCallerID", "dword", "0x101"}));
    EXPECT_TRUE(settings.readBlockCallerID());

    // Deleting a value brings its default back at the next read.
    ASSERT_TRUE(Regtool({"delete", kKey, "LocalBusy"}));
    ASSERT_TRUE(Regtool({"delete", kKey, "SendISDNRestart"}));
    ASSERT_TRUE(Regtool({"delete", kKey, "OutgoingScanOrder"}));
    // A second object reads again at construction, so the deleted flags fall back to true and
    // false.
    CNetRegCommon again;
    EXPECT_TRUE(g_bLocalBusy);
    EXPECT_FALSE(g_bSendISDNRestart);
    EXPECT_EQ(0u, again.GetOutgoingScanOrder());  // a new object starts at 0
    settings.readLawMode();
    EXPECT_EQ(1u, settings.GetOutgoingScanOrder());  // a missing value leaves it as it was

    ASSERT_TRUE(Regtool({"set", kKey, "OutgoingScanOrder", "dword", "2"}));
    // A fresh object picks up a value set after the first two objects were built.
    EXPECT_EQ(2u, CNetRegCommon().GetOutgoingScanOrder());
}

// The key exists because it holds an unrelated value, so every read gets past the open and fails
// at the query instead.
TEST_F(NetRegCommonTest, ValuesMissingFromThePresentKey) {
    ASSERT_TRUE(Regtool({"set", kKey, "Other", "dword", "1"}));
    g_bLocalBusy = false;
    g_bSendISDNRestart = true;
    // Information goes to the kNetAccessBoard module, not the error module, so it needs its own
    // sink; m_errors keeps the error lines separate.
    ErrorLines information(trace_modules::kNetAccessBoard.number);
    CNetRegCommon settings;
    // This second LawMode read adds no line: the list below holds only the three lines traced at
    // construction.
    EXPECT_EQ(0u, settings.readLawMode());
    // An optional setting left out: its default applies, said once as information.
    EXPECT_EQ((std::vector<std::string>{"readLawMode::RegQueryValueEx failed,  LawMode\n",
                                        "readHostId::RegQueryValueEx failed,  HostID_VNAME\n",
                                        "readAdvertisePort::RegQueryValueEx failed,  AdvPort_VNAME\n"}),
              information.Take());
    EXPECT_TRUE(g_bLocalBusy);
    EXPECT_FALSE(g_bSendISDNRestart);
    EXPECT_EQ(0u, settings.readSimulateNetwork());
    EXPECT_EQ(10u, settings.readTimeOutOnSeized());
    EXPECT_EQ(5u, settings.readTimeOutOnDial());
    // Reading the same settings again adds no line, as the single entries below show.
    EXPECT_EQ(10u, settings.readTimeOutOnSeized());
    EXPECT_EQ(5u, settings.readTimeOutOnDial());
    // HostID and AdvPort were already reported at construction, so these reads trace nothing new
    // and give the caller's default back.
    EXPECT_EQ(1u, settings.readHostId(1));
    EXPECT_EQ(8100u, settings.readAdvertisePort(8100));
    // Every optional setting left out is said once, as information, however often it is read.
    EXPECT_EQ((std::vector<std::string>{
                  "RegQueryValueEx failed,SimulateNetwork_VNAME\n",
                  "RegQueryValueEx failed,  TimeOutOnSeized_VNAME\n",
                  "readTimeOutOnDial::RegQueryValueEx failed,  TimeOutOnDial_VNAME\n",
              }),
              information.Take());
    // The console's login name is not optional: without it nobody logs in.
    char login[kTelnetTextSize];
    // Unlike the optional values above, a missing login fails the call and is traced as an error.
    EXPECT_FALSE(settings.getTelnetLogin(login));
    EXPECT_EQ((std::vector<std::string>{"getTelnetLogin::RegQueryValueEx failed,  TelnetLogin_VNAME\n"}),
              m_errors.Take());
}

TEST_F(NetRegCommonTest, WritesBack) {
    ASSERT_TRUE(Regtool({"set", kKey, "Other", "dword", "1"}));
    CNetRegCommon settings;
    // Drops the lines the constructor traced for the values missing from the key.
    m_errors.Take();
    settings.writeBoardRev("Version 2.4.8b01", 99);
    settings.writeMaxBoards(2);
    EXPECT_TRUE(m_errors.Take().empty());
    EXPECT_EQ(platform::REG_SZ, Stored("SysRevision").type);
    // The revision is stored as REG_SZ with its NUL: 16 characters plus 1 makes 17 bytes.
    EXPECT_EQ(std::string("Version 2.4.8b01\0", 17), StoredText("SysRevision"));
    // The number passed to writeBoardRev is stored as MaxDirNum, a four-byte little-endian DWORD,
    // so 99 becomes 99,0,0,0.
    EXPECT_EQ((std::vector<std::uint8_t>{99, 0, 0, 0}), Stored("MaxDirNum").data);
    EXPECT_EQ(platform::REG_DWORD, Stored("TotalBoards").type);
    EXPECT_EQ((std::vector<std::uint8_t>{2, 0, 0, 0}), Stored("TotalBoards").data);

    // The second value is written even when the first fails.
    settings.writeBoardRev(nullptr, 100);
    // A null revision text fails that write and traces it, yet MaxDirNum below still takes 100.
    EXPECT_EQ(std::vector<std::string>{"writeBoardRev::RegSetValueEx failed 1 write SysRevision\n"}, m_errors.Take());
    EXPECT_EQ((std::vector<std::uint8_t>{100, 0, 0, 0}), Stored("MaxDirNum").data);
}

TEST_F(NetRegCommonTest, ConsolePasswordIsKeptAsAHash) {
    ASSERT_TRUE(Regtool({"set", kKey, "Other", "dword", "1"}));
    CNetRegCommon settings;
    m_errors.Take();

    // No stored password rejects even the empty candidate, and the lookup failure is traced as an
    // error.
    EXPECT_FALSE(settings.CheckTelnetPass(""));  // no password stored lets nobody in
    EXPECT_EQ(std::vector<std::string>{"getTelnetPassWord::RegQueryValueEx failed,  TelnetPass_VNAME\n"},
              m_errors.Take());

    ASSERT_TRUE(settings.SetTelnetPass("secret"));
    // The stored value passes IsPasswordHash and does not contain the clear text.
    const std::string stored = StoredText("password");
    EXPECT_TRUE(platform::IsPasswordHash(stored));
    EXPECT_EQ(std::string::npos, stored.find("secret"));
    EXPECT_TRUE(settings.CheckTelnetPass("secret"));
    // The check is case-sensitive.
    EXPECT_FALSE(settings.CheckTelnetPass("Secret"));
    EXPECT_FALSE(settings.CheckTelnetPass(""));
    EXPECT_FALSE(settings.CheckTelnetPass(nullptr));

    // Nineteen characters fit with the NUL; twenty are refused and change nothing.
    EXPECT_TRUE(settings.SetTelnetPass(std::string(19, 'p').c_str()));
    // Twenty characters, and below a null text, are refused; each refusal traces the same line,
    // which gives the two lines checked after.
    EXPECT_FALSE(settings.SetTelnetPass(std::string(20, 'q').c_str()));
    EXPECT_FALSE(settings.SetTelnetPass(nullptr));
    EXPECT_EQ((std::vector<std::string>(2, "SetTelnetPass:RegSetValueEx failed 1 write password\n")), m_errors.Take());
    // The 19-character password set earlier is still the stored one, so the refused 20-character
    // one is not accepted.
    EXPECT_TRUE(settings.CheckTelnetPass(std::string(19, 'p').c_str()));
    EXPECT_FALSE(settings.CheckTelnetPass(std::string(20, 'q').c_str()));
    EXPECT_TRUE(m_errors.Take().empty());
}

// A password stored as clear text is compared as text and then rewritten as its hash, whether or
// not the candidate matched.
TEST_F(NetRegCommonTest, ClearTextPasswordIsReplacedAtFirstUse) {
    struct Case {
        const char* stored;
        const char* candidate;
        bool accepted;
    };
    const Case cases[] = {
        {"plainpw", "plainpw", true},
        {"plainpw", "wrong", false},
        {"", "", true},
    };
    // One object serves every case; each case first overwrites the stored value with regtool.
    CNetRegCommon settings;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.stored) + " / " + test.candidate);
        ASSERT_TRUE(Regtool({"set", kKey, "password", "sz", test.stored}));
        EXPECT_EQ(test.accepted, settings.CheckTelnetPass(test.candidate));
        const std::string rewritten = StoredText("password");
        EXPECT_TRUE(platform::IsPasswordHash(rewritten));
        // The password itself is unchanged: the hash still accepts it.
        EXPECT_TRUE(settings.CheckTelnetPass(test.stored));
        // The second, hashed check leaves the stored hash unchanged, so a value that is already a
        // hash is not hashed again.
        EXPECT_EQ(rewritten, StoredText("password"));
    }

    // Values that cannot be a console password let nobody in and stay as they are.
    for (const std::vector<std::string>& value : std::vector<std::vector<std::string>>{
             {"sz", std::string(20, 'x')},
             {"binary", std::string(600, 'a')},
         }) {
        SCOPED_TRACE(value[0]);
        // Both a 20-character text and a 600-byte binary value are refused, even for a matching
        // candidate, and neither is rewritten.
        ASSERT_TRUE(Regtool({"set", kKey, "password", value[0], value[1]}));
        const std::string before = StoredText("password");
        EXPECT_FALSE(settings.CheckTelnetPass(std::string(20, 'x').c_str()));
        EXPECT_EQ(before, StoredText("password"));
    }
}

TEST_F(NetRegCommonTest, ConsoleLoginName) {
    CNetRegCommon settings;
    char login[kTelnetTextSize];
    // Nineteen characters plus the NUL exactly fill the kTelnetTextSize buffer.
    ASSERT_TRUE(Regtool({"set", kKey, "loginname", "sz", std::string(19, 'n')}));
    ASSERT_TRUE(settings.getTelnetLogin(login));
    EXPECT_EQ(std::string(19, 'n'), login);

    // Twenty characters leave no room for the NUL.
    ASSERT_TRUE(Regtool({"set", kKey, "loginname", "binary", std::string(40, '6')}));
    // A 40-byte binary value is also refused, and the buffer is emptied rather than left with the
    // earlier name.
    EXPECT_FALSE(settings.getTelnetLogin(login));
    EXPECT_STREQ("", login);
    ASSERT_TRUE(Regtool({"set", kKey, "loginname", "sz", std::string(20, 'n')}));
    EXPECT_FALSE(settings.getTelnetLogin(login));
    EXPECT_STREQ("", login);
}

TEST_F(NetRegCommonTest, ConsoleSettings) {
    CRegKey root;
    // Open with true creates the hub key below HKEY_LOCAL_MACHINE, the third argument being false.
    // Telnet does not exist yet, so all three defaults apply.
    ASSERT_TRUE(root.Open(kHubSettingsKey, true, false));
    STelnetSettings settings = ReadTelnetSettings(root);
    EXPECT_EQ(8u, settings.maxClients);
    EXPECT_EQ(123u, settings.port);
    EXPECT_EQ("tarvel", settings.login);

    ASSERT_TRUE(Regtool({"set", std::string(kKey) + "\\Telnet", "MaxClients", "dword", "3"}));
    ASSERT_TRUE(Regtool({"set", std::string(kKey) + "\\Telnet", "TelnetPort", "dword", "2323"}));
    ASSERT_TRUE(Regtool({"set", std::string(kKey) + "\\Telnet", "Login", "sz", "studio"}));
    // The same root object reads again and picks up the new values, so ReadTelnetSettings reads at
    // each call rather than keeping earlier results.
    settings = ReadTelnetSettings(root);
    EXPECT_EQ(3u, settings.maxClients);
    EXPECT_EQ(2323u, settings.port);
    EXPECT_EQ("studio", settings.login);
}

}  // namespace
