// regtool's commands: values of every type, failures that leave the registry
// untouched, and the program run end to end.
#include "tools/regtool/RegTool.h"

#include "platform/Registry.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The process environment, passed to posix_spawn so the child inherits the test's variables.
extern char** environ;

namespace regtool {
namespace {

// status stays -1 when the program could not be started or did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class RegToolTest : public ::testing::Test {
protected:
    // The registry file choice is state of the test process, shared by every in-process run, so it
    // is reset after each test.
    void TearDown() override { platform::SetRegistryFile(""); }

    // Calls regtool::Run directly with string streams, so no child process is made and the current
    // registry of the test process is used.
    static Outcome RunInProcess(const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = regtool::Run(arguments, out, err);
        return {status, out.str(), err.str()};
    }

    // Runs the regtool program itself, with the test's environment.
    Outcome RunProgram(const std::vector<std::string>& arguments) {
        const std::string program = std::string(TOVRA_BIN_DIR) + "/regtool";
        const std::string outFile = (m_root.Path() / "stdout").string();
        const std::string errFile = (m_root.Path() / "stderr").string();
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // argv points into words, so words must live until posix_spawn returns; data() gives the
        // writable char* that argv needs.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout and stderr go to files under the temporary root, truncated on each
        // run, and are read back whole once it exits.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        // posix_spawn returns an error number directly; environ lets any registry setting carried
        // by the environment reach the child.
        const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        // On a spawn failure the outcome keeps status -1 and empty output, and the test is marked
        // failed.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << program;
            return outcome;
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit status, so it is recorded as -1.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadText(outFile);
        outcome.err = ReadText(errFile);
        return outcome;
    }

    static std::string ReadText(const std::filesystem::path& path) {
        // Read in binary mode so the bytes are unchanged; a file that cannot be opened gives empty
        // text.
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the next step.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Every key and value under the three roots, one line each, to compare whole registries.
    static std::string Dump() {
        std::string dump;
        for (platform::HKEY root :
             {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER, platform::HKEY_CLASSES_ROOT})
            DumpKey(root, std::to_string(root), &dump);
        return dump;
    }
    // Appends values first, by index until ReadRegValueAt stops returning success, then each
    // subkey name before recursing into that subkey. Data bytes are appended raw, so two dumps
    // match only if every type and byte matches.
    static void DumpKey(platform::HKEY key, const std::string& path, std::string* dump) {
        platform::RegValue value;
        for (std::uint32_t i = 0; platform::ReadRegValueAt(key, i, &value) == platform::kRegSuccess; ++i)
            *dump += path + " : " + value.name + " = " + std::to_string(value.type) + " " +
                     std::string(value.data.begin(), value.data.end()) + "\n";
        std::string name;
        for (std::uint32_t i = 0; platform::ReadRegKeyName(key, i, &name) == platform::kRegSuccess; ++i) {
            *dump += path + "\\" + name + "\n";
            platform::HKEY child = 0;
            // ASSERT_EQ in a void helper returns from this DumpKey call only, and the test is
            // marked failed.
            ASSERT_EQ(platform::kRegSuccess, platform::OpenRegKey(key, name.c_str(), platform::KEY_READ, &child));
            DumpKey(child, path + "\\" + name, dump);
            platform::CloseRegKey(child);
        }
    }

    // A temporary folder for this test's files; Registry() is the registry file it holds.
    testing_support::TempRoot m_root;
};

TEST_F(RegToolTest, SetEveryTypeAndQuery) {
    const std::string key = "HKLM\\SOFTWARE\\Orvik Systems\\Tovra";
    // The sets cover hex dword input, binary bytes split by a comma or a space, a multi_sz with an
    // empty middle string and one with no strings, and a subkey made on the way.
    const std::vector<std::vector<std::string>> sets = {
        {"set", key, "AdvPort", "dword", "8100"},
        {"set", key, "Mask", "dword", "0xFFFFFFFF"},
        {"set", key, "SysRevision", "sz", "Version \"1\" \\ x"},
        {"set", key, "@", "expand_sz", "%ROOT%\\bin"},
        {"set", key, "Raw", "binary", "01,02 ff"},
        {"set", key, "Empty", "binary", ""},
        {"set", key, "Numbers", "multi_sz", "100", "", "200"},
        {"set", key, "None", "multi_sz"},
        {"set", key + "\\Telnet", "Login", "sz", "tab\there"},
    };
    for (const auto& arguments : sets) {
        const Outcome outcome = RunInProcess(arguments);
        EXPECT_EQ(0, outcome.status) << arguments[2] << ": " << outcome.err;
    }

    // The lowercase path finds the key, and the header repeats the typed case after the root.
    // Values are listed in the order set: a dword in hex and decimal, quotes and backslashes
    // escaped, the default value as @, and subkeys ending in a backslash.
    Outcome outcome = RunInProcess({"query", "hklm\\software\\orvik systems\\tovra"});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(
        "HKEY_LOCAL_MACHINE\\software\\orvik systems\\tovra\n"
        "    \"AdvPort\" REG_DWORD 0x00001fa4 (8100)\n"
        "    \"Mask\" REG_DWORD 0xffffffff (4294967295)\n"
        "    \"SysRevision\" REG_SZ \"Version \\\"1\\\" \\\\ x\"\n"
        "    @ REG_EXPAND_SZ \"%ROOT%\\\\bin\"\n"
        "    \"Raw\" REG_BINARY 01 02 ff\n"
        "    \"Empty\" REG_BINARY \n"
        "    \"Numbers\" REG_MULTI_SZ \"100\" \"\" \"200\"\n"
        "    \"None\" REG_MULTI_SZ \n"
        "    Telnet\\\n",
        outcome.out);

    outcome = RunInProcess({"query", key + "\\Telnet", "login"});
    // The value name matches regardless of case, and the tab is shown as \x09.
    EXPECT_EQ("    \"Login\" REG_SZ \"tab\\x09here\"\n", outcome.out);

    // The bytes stored are those the other programs read.
    platform::HKEY handle = 0;
    ASSERT_EQ(platform::kRegSuccess,
              platform::OpenRegKey(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvik Systems\\Tovra", platform::KEY_READ,
                                   &handle));
    platform::RegValue value;
    ASSERT_EQ(platform::kRegSuccess, platform::ReadRegValue(handle, "Numbers", &value));
    // Each string is stored with its NUL, plus one final NUL: "100\0" + "\0" + "200\0" + "\0" is
    // 10 bytes.
    EXPECT_EQ(std::string("100\0\0"
                          "200\0\0",
                          10),
              std::string(value.data.begin(), value.data.end()));
    ASSERT_EQ(platform::kRegSuccess, platform::ReadRegValue(handle, "None", &value));
    EXPECT_EQ(std::string("\0\0", 2), std::string(value.data.begin(), value.data.end()));
    ASSERT_EQ(platform::kRegSuccess, platform::ReadRegValue(handle, "AdvPort", &value));
    // 8100 is 0x1fa4, stored little-endian.
    EXPECT_EQ((std::vector<std::uint8_t>{0xa4, 0x1f, 0, 0}), value.data);
    // The value set as "@" is stored under the empty name.
    ASSERT_EQ(platform::kRegSuccess, platform::ReadRegValue(handle, "", &value));
    EXPECT_EQ(platform::REG_EXPAND_SZ, value.type);
    platform::CloseRegKey(handle);
}

TEST_F(RegToolTest, FailuresChangeNothing) {
    const std::string missing = (m_root.Path() / "missing.reg").string();
    const std::string badSyntax = (m_root.Path() / "bad.reg").string();
    const std::string badName = (m_root.Path() / "badname.reg").string();
    const std::string exported = (m_root.Path() / "never.reg").string();
    WriteText(badSyntax,
              "Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\New]\n\"ok\"=dword:1\n\"bad\"=dword:\n");
    WriteText(badName, "Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\New]\n\"ok\"=dword:1\n\n[HKLM\\" +
                           std::string(300, 'n') + "]\n");
    // 2 * (kMaxRegValueSize + 1) hex digits is one byte more than kMaxRegValueSize once read two
    // digits to a byte.
    const std::string tooLarge(2 * (platform::kMaxRegValueSize + 1), 'a');
    const std::string before = Dump();

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, 2, "no command"},
        {{"frob"}, 2, "unknown command \"frob\""},
        {{"--bogus", "query", "HKLM"}, 2, "unknown option"},
        {{"query"}, 2, "query takes KEY [VALUE]"},
        {{"query", "SOFTWARE\\New"}, 2, "not a key path"},
        {{"query", "HKLM\\SOFTWARE\\New"}, 1, "cannot open key HKEY_LOCAL_MACHINE\\SOFTWARE\\New: not found"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "dword", "12x"}, 2, "not a 32-bit number"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "dword", "4294967296"}, 2, "not a 32-bit number"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "dword", "-1"}, 2, "not a 32-bit number"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "binary", "abc"}, 2, "not hex bytes"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "qword", "1"}, 2, "unknown type"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "sz"}, 2, "exactly one DATA"},
        {{"set", "HKLM\\SOFTWARE\\New\\" + std::string(300, 'k'), "v", "sz", "x"}, 1, "cannot create key"},
        {{"set", "HKLM\\SOFTWARE\\New", "v", "binary", tooLarge}, 1, "cannot set value \"v\": invalid name"},
        {{"delete", "HKLM"}, 1, "a root key cannot be deleted"},
        {{"delete", "HKLM\\SOFTWARE\\New"}, 1, "not found"},
        {{"delete", "HKLM\\SOFTWARE", "v"}, 1, "not found"},
        {{"import", missing}, 1, "cannot read " + missing},
        {{"import", badSyntax}, 1, badSyntax + ":5: bad dword data"},
        {{"import", badName}, 1, badName + ":6: cannot create key"},
        {{"export", "HKLM\\SOFTWARE\\New", exported}, 1, "not found"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.empty() ? "(none)" : test.arguments[0] + " " + test.message);
        const Outcome outcome = RunInProcess(test.arguments);
        EXPECT_EQ(test.status, outcome.status);
        EXPECT_TRUE(outcome.err.starts_with("regtool: ")) << outcome.err;
        EXPECT_NE(std::string::npos, outcome.err.find(test.message)) << outcome.err;
        EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n')) << outcome.err;
        EXPECT_EQ("", outcome.out);
    }
    // Equal dumps show the imports wrote nothing, not even the valid key and value read before
    // each bad line.
    EXPECT_EQ(before, Dump());
    // The export of a missing key leaves no file.
    EXPECT_FALSE(std::filesystem::exists(exported));
}

// A registry file with a second name is refused, and the message says why.
TEST_F(RegToolTest, HardLinkedRegistryFileIsRefusedWithItsReason) {
    // Running a set in the process creates the registry file before it is linked.
    ASSERT_EQ(0, RunInProcess({"set", "HKLM\\SOFTWARE\\New", "v", "sz", "x"}).status);
    const std::string second = (m_root.Path() / "second.db").string();
    ASSERT_EQ(0, ::link(m_root.Registry().c_str(), second.c_str()));
    // With two names, both the original name and the link are refused, since the count is the same
    // through either.
    for (const std::string& file : {m_root.Registry().string(), second}) {
        SCOPED_TRACE(file);
        const Outcome outcome = RunProgram({"--registry", file, "query", "HKLM\\SOFTWARE\\New", "v"});
        EXPECT_EQ(1, outcome.status);
        EXPECT_NE(std::string::npos,
                  outcome.err.find("cannot read or write the registry file " + file + ": it has 2 names (hard links)"))
            << outcome.err;
    }
    // After the link is removed the count is back to one, and a run with no --registry option
    // works again.
    ASSERT_EQ(0, ::unlink(second.c_str()));
    EXPECT_EQ(0, RunProgram({"query", "HKLM\\SOFTWARE\\New", "v"}).status);
}

// A registry file in a folder that does not exist (a data root not made yet) is refused, the
// folder named with the way to make it, and nothing is made.
TEST_F(RegToolTest, ARegistryInAFolderThatDoesNotExistIsRefusedNamingTheFolder) {
    // Both set and query are refused.
    const std::string folder = (m_root.Path() / "not-made").string();
    const std::string file = folder + "/registry.db";
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--registry", file, "set", "HKLM\\SOFTWARE\\New", "v", "dword", "1"},
                                               {"--registry", file, "query", "HKLM\\SOFTWARE"}}) {
        SCOPED_TRACE(command[2]);
        const Outcome outcome = RunProgram(command);
        EXPECT_EQ(1, outcome.status);
        EXPECT_TRUE(outcome.err.ends_with("cannot read or write the registry file " + file + ": the folder " + folder +
                                          " does not exist (mkdir -p " + folder + " makes it)\n"))
            << outcome.err;
    }
    // The failed set creates no folder.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Deleting value "W" removes "w", and deleting a tree by a path with other case removes B and C.
// The query after it prints only the key line, which repeats the typed case.
TEST_F(RegToolTest, DeleteValueAndTree) {
    ASSERT_EQ(0, RunInProcess({"set", "HKCU\\A\\B\\C", "v", "sz", "x"}).status);
    ASSERT_EQ(0, RunInProcess({"set", "HKCU\\A", "w", "sz", "y"}).status);
    EXPECT_EQ(0, RunInProcess({"delete", "HKCU\\A", "W"}).status);
    EXPECT_EQ(1, RunInProcess({"query", "HKCU\\A", "w"}).status);
    EXPECT_EQ(0, RunInProcess({"delete", "HKEY_CURRENT_USER\\a\\b"}).status);
    EXPECT_EQ("HKEY_CURRENT_USER\\A\n", RunInProcess({"query", "HKCU\\A"}).out);
}

TEST_F(RegToolTest, ExportThatCannotBeWrittenKeepsTheOldFile) {
    const std::string file = (m_root.Path() / "keep.reg").string();
    WriteText(file, "old contents");
    // The registry accepts a key name with a line feed; only the export refuses it.
    ASSERT_EQ(0, RunInProcess({"set", "HKLM\\Bad\nName", "v", "sz", "x"}).status);
    const Outcome outcome = RunInProcess({"export", "HKLM", file});
    EXPECT_EQ(1, outcome.status);
    EXPECT_NE(std::string::npos, outcome.err.find("line break")) << outcome.err;
    EXPECT_EQ("old contents", ReadText(file));
    std::vector<std::string> files;
    // The registry file and files whose names start with it are skipped. RunInProcess writes no
    // stdout or stderr files, so only keep.reg should remain.
    for (const auto& entry : std::filesystem::directory_iterator(m_root.Path())) {
        if (!entry.path().filename().string().starts_with("registry.db"))
            files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"keep.reg"}, files);  // no temporary file left behind
}

// The program as a user runs it: set, query, export, delete, import, and the
// same query output afterwards; the registry file from the option or the
// environment.
TEST_F(RegToolTest, EndToEnd) {
    const std::string key = "HKLM\\SOFTWARE\\Orvik Systems\\Tovra";
    // The sets include 100 binary bytes written as 200 hex digits, enough to wrap in the export,
    // and a key named ".." with a subkey "a/b;c"; both are kept as literal names.
    const std::vector<std::vector<std::string>> sets = {
        {"set", key, "HostID", "dword", "3"},
        {"set", key, "SysRevision", "sz", "Version 2.4.8 \"quoted\" C:\\path"},
        {"set", key, "@", "sz", "default"},
        {"set", key, "Blob", "binary", std::string(200, 'f')},
        {"set", key, "Path", "expand_sz", "%TOVRA_ROOT%\\D"},
        {"set", key, "List", "multi_sz", "one", "two"},
        {"set", key + "\\Telnet", "TelnetPort", "dword", "0x2323"},
        {"set", key + "\\Telnet", "Login", "sz", "tarvel"},
        {"set", key + "\\Storage Manager\\Users\\~joe", "NAME", "sz", "Joe"},
        {"set", key + "\\..\\a/b;c", "x", "sz", "hostile names stay names"},
    };
    for (const auto& arguments : sets) {
        const Outcome outcome = RunProgram(arguments);
        ASSERT_EQ(0, outcome.status) << outcome.err;
    }
    auto queryAll = [&] {
        std::string text;
        // Querying key\.. shows that ".." is an ordinary subkey name, not a step up.
        for (const std::string& path : {key, key + "\\Telnet", key + "\\Storage Manager\\Users\\~joe", key + "\\.."}) {
            const Outcome outcome = RunProgram({"query", path});
            EXPECT_EQ(0, outcome.status) << outcome.err;
            text += outcome.out;
        }
        return text;
    };
    // Two views of the same state: the query text and the raw Dump.
    const std::string before = queryAll();
    const std::string dumpBefore = Dump();
    EXPECT_NE(std::string::npos, before.find("\"HostID\" REG_DWORD 0x00000003 (3)"));

    const std::string file = (m_root.Path() / "tovra.reg").string();
    ASSERT_EQ(0, RunProgram({"export", "HKLM\\SOFTWARE\\Orvik Systems", file}).status);
    EXPECT_TRUE(ReadText(file).starts_with("Windows Registry Editor Version 5.00\n"));
    ASSERT_EQ(0, RunProgram({"delete", "HKLM\\SOFTWARE\\Orvik Systems"}).status);
    // After the tree is deleted, query exits 1 because the key is not found.
    EXPECT_EQ(1, RunProgram({"query", key}).status);

    ASSERT_EQ(0, RunProgram({"import", file}).status);
    // Import restores both the query text and every stored byte.
    EXPECT_EQ(before, queryAll());
    EXPECT_EQ(dumpBefore, Dump());

    // A second export of the imported tree is the same file.
    const std::string again = (m_root.Path() / "again.reg").string();
    ASSERT_EQ(0, RunProgram({"export", "HKLM\\SOFTWARE\\Orvik Systems", again}).status);
    EXPECT_EQ(ReadText(file), ReadText(again));

    // --registry names another file; --help explains the commands.
    const std::string other = (m_root.Path() / "other.db").string();
    // The registry named by --registry is separate from the default one; --registry=FILE is
    // accepted as well.
    EXPECT_EQ(0, RunProgram({"--registry", other, "import", file}).status);
    EXPECT_EQ(RunProgram({"query", key}).out, RunProgram({"--registry=" + other, "query", key}).out);
    EXPECT_EQ(0, RunProgram({"--registry", other, "delete", key}).status);
    // Deleting in the other registry leaves the default registry's key in place.
    EXPECT_EQ(1, RunProgram({"--registry", other, "query", key}).status);
    EXPECT_EQ(0, RunProgram({"query", key}).status);
    const Outcome help = RunProgram({"--help"});
    EXPECT_EQ(0, help.status);
    // --help prints to stdout and exits 0.
    EXPECT_NE(std::string::npos, help.out.find("export KEY FILE"));
}

}  // namespace
}  // namespace regtool
