// The installer program end to end: the sample installer into a temporary
// data root, console mode and its log, the start-up failures with their
// messages, and killproc that spares the installer and its parent.
#include "installer/ryq/Installer.h"
#include "installer/testing/ProgramRun.h"
#include "testing/FileText.h"
#include "testing/Sanitized.h"
#include "testing/TempRoot.h"
#include "updateserver/archive/FileArchiveReader.h"
#include "updateserver/mkarc/ArchiveWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::WriteFileText;
using ryq::testing::RunProgram;

const fs::path kSample = TOVRA_BIN_DIR "/ryq-sample";
const fs::path kPayload = fs::path(TOVRA_BIN_DIR) / ".." / "installer" / "sample" / "payload";

void PutWord(std::string& out, std::uint32_t word, int bytes = 4) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(word >> (8 * i) & 0xFF);
}

// An entry of a hand-made archive: its path, content, and the stored size the
// directory claims (the content's length when 0).
struct RawEntry {
    std::string path;
    std::string content;
    std::uint32_t claimedSize = 0;
};

// The installer program followed by an archive written byte by byte, so that
// it may say what no packing tool would write.
std::string RawInstaller(const std::vector<RawEntry>& entries) {
    std::ifstream program(TOVRA_BIN_DIR "/ryq", std::ios::binary);
    std::stringstream bytes;
    bytes << program.rdbuf();
    std::string file = bytes.str();
    std::string directory;
    for (const RawEntry& entry : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(file.size());
        file += entry.content;
        const std::uint32_t size = entry.claimedSize ? entry.claimedSize
                                                     : static_cast<std::uint32_t>(entry.content.size());
        PutWord(directory, static_cast<std::uint32_t>(entry.path.size()), 2);
        directory += entry.path;
        directory += std::string(24, '\0');
        PutWord(directory, archive::kAttributeArchive);
        PutWord(directory, size);
        PutWord(directory, size);
        PutWord(directory, offset);
    }
    std::string trailer;
    PutWord(trailer, 201);
    PutWord(trailer, static_cast<std::uint32_t>(file.size()));
    PutWord(trailer, static_cast<std::uint32_t>(entries.size()));
    PutWord(trailer, static_cast<std::uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(trailer.data()),
                                                        static_cast<uInt>(trailer.size()))));
    return file + directory + trailer;
}

class Installer : public ::testing::Test {
protected:
    // A copy of the sample installer in the data root, outside its drive folders.
    fs::path CopySample() {
        const fs::path copy = m_root.Path() / "dist" / "ryq-sample";
        fs::create_directories(copy.parent_path());
        fs::copy_file(kSample, copy);
        return copy;
    }

    // An installer of ryq and an archive of the given entries (path, content).
    fs::path MakeInstaller(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::vector<mkarc::PackEntry> pack;
        int number = 0;
        for (const auto& [entryPath, content] : entries) {
            const fs::path source = m_root.Path() / "source" / std::to_string(number++);
            WriteFileText(source, content);
            pack.push_back({entryPath, source.string()});
        }
        const fs::path installer = m_root.Path() / "dist" / "setup";
        fs::create_directories(installer.parent_path());
        std::string why;
        EXPECT_TRUE(mkarc::WriteArchive(installer.string(), TOVRA_BIN_DIR "/ryq", pack, why)) << why;
        return installer;
    }

    testing_support::TempRoot m_root;
};

TEST_F(Installer, SampleInstallsEveryFileAndSetsTheRegistry) {
    const fs::path installer = CopySample();
    const auto run = RunProgram({installer.string(), "-console"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::string expected =
        "Installing Tovra into C:\\Tovra\n"
        "  corvane ... OK\n"
        "  pellam ... OK\n"
        "  libquibb.so ... OK\n"
        "  reporter library version 1.0.3.1\n"
        "Done.\n";
    EXPECT_EQ(run.output, expected);
    for (const char* file : {"corvane", "pellam", "libquibb.so"}) {
        const fs::path installed = m_root.Path() / "C" / "Tovra" / file;
        ASSERT_TRUE(fs::exists(installed)) << file;
        EXPECT_EQ(ReadFileText(installed), ReadFileText(kPayload / "bin" / file)) << file;
        EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
    }
    const auto registry = RunProgram({TOVRA_BIN_DIR "/regtool", "query", "HKLM\\SOFTWARE\\Orvik Systems\\Tovra"});
    EXPECT_EQ(registry.exitCode, 0) << registry.errors;
    EXPECT_NE(registry.output.find("\"InstallDir\" REG_SZ \"C:\\\\Tovra\""), std::string::npos) << registry.output;
    EXPECT_NE(registry.output.find("\"QuibbVersion\" REG_SZ \"1.0.3.1\""), std::string::npos) << registry.output;
    EXPECT_NE(registry.output.find("\"Installer\" REG_SZ \"ryq-sample\""), std::string::npos) << registry.output;
    const std::string log = ReadFileText(installer.string() + ".log");
    EXPECT_EQ(log.rfind("---Run at ", 0), 0u) << log;
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// The installed programs load the reporter library installed beside them: with the build tree
// hidden (an empty file system mounted over it in a mount namespace of their own) they still run.
TEST_F(Installer, InstalledProgramsRunWithoutTheBuildTree) {
    if (RunProgram({"unshare", "-m", "true"}).exitCode != 0)
        GTEST_SKIP() << "mount namespaces are not available here";
    const fs::path installer = CopySample();
    ASSERT_EQ(RunProgram({installer.string()}).exitCode, 0);
    const std::string buildTree = fs::weakly_canonical(fs::path(TOVRA_BIN_DIR) / "..").string();
    for (const char* program : {"corvane", "pellam"}) {
        const fs::path installed = m_root.Path() / "C" / "Tovra" / program;
        const auto run = RunProgram({"unshare", "-m", "sh", "-c",
                                     "mount -t tmpfs none \"$0\" && test ! -e \"$0/bin\" && exec \"$1\" --help",
                                     buildTree, installed.string()});
        EXPECT_EQ(run.exitCode, 0) << program << ": " << run.errors;
        EXPECT_NE(run.output.find("sage: "), std::string::npos) << program << ": " << run.output;
    }
}

TEST_F(Installer, ConsoleModeAndItsLogComeOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> arguments;
        bool marker;
        bool logged;
    };
    const Case cases[] = {
        {{}, false, false}, {{"-console"}, false, true}, {{"x-consolex"}, false, true}, {{"-Console"}, false, false},
        {{}, true, true},
    };
    const fs::path installer = MakeInstaller({{"setup.ryq", "\"hello\\n\" print"}});
    for (const Case& c : cases) {
        fs::remove(installer.string() + ".log");
        fs::remove(installer.string() + ".console");
        if (c.marker)
            WriteFileText(installer.string() + ".console", "");
        std::vector<std::string> command{installer.string()};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const auto run = RunProgram(command);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "hello\n");
        const std::string argumentText = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(fs::exists(installer.string() + ".log"), c.logged) << argumentText << " marker " << c.marker;
    }
}

// Any argument but a request for help runs the script: one that does not ask for the console (a
// capital C included) is named on standard error and otherwise ignored.
TEST_F(Installer, AnyArgumentButHelpRunsTheScript) {
    const fs::path installer = MakeInstaller({{"setup.ryq", "\"hello\\n\" print"}});
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"-Console"}, {"/x"}, {"-console", "extra"}}) {
        const std::string ignored = arguments.empty() || arguments.back() == "-console" ? "" : arguments.back();
        SCOPED_TRACE(ignored);
        std::vector<std::string> command{installer.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto run = RunProgram(command);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "hello\n");
        EXPECT_EQ(run.errors, ignored.empty() ? ""
                                              : "ryq: ignoring the argument `" + ignored +
                                                    "` (only -console and --help are understood)\n");
    }
}

// --help or -h, wherever it stands, prints the usage and ends with 0: the script does not run and
// no log is written, even beside -console.
TEST_F(Installer, HelpPrintsTheUsageAndRunsNothing) {
    const fs::path installer = MakeInstaller({{"setup.ryq", "\"hello\\n\" print"}});
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"-console", "--help"}, {"/x", "-h"}}) {
        SCOPED_TRACE(arguments.back());
        fs::remove(installer.string() + ".log");
        std::vector<std::string> command{installer.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto run = RunProgram(command);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output.rfind("usage: ryq [-console]\n", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find("hello"), std::string::npos) << "the script ran";
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(fs::exists(installer.string() + ".log"));
    }
}

// A script that gives up with quit ends there; the installer ran it, whatever it did, and ends with 0.
TEST_F(Installer, AScriptThatQuitsEndsThereAndTheInstallerWithCode0) {
    const auto run = RunProgram({MakeInstaller({{"setup.ryq", "\"a\" print true { quit } if \"b\" print"}}).string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "a");
}

// Makes the directory entry of setup.ryq (the last entry's name in the file) claim a content size.
void ClaimSetupSize(const fs::path& installer, std::uint32_t claim) {
    std::string file = ReadFileText(installer);
    const std::size_t name = file.rfind(ryq::kSetupEntry);
    ASSERT_NE(name, std::string::npos);
    std::string word;
    PutWord(word, claim);
    // After the name: three times (24 bytes) and the attributes, then the size.
    file.replace(name + std::strlen(ryq::kSetupEntry) + 28, 4, word);
    WriteFileText(installer, file);
}

// A setup entry that claims far more content than its stream can hold (stored as it is, or
// compressed) is refused before any room is made for the claim: with the installer's data held
// under 50 MB (a sanitized build, which reserves far more for its own bookkeeping, refuses any
// one allocation over 50 MB instead).
TEST_F(Installer, ASetupScriptClaimingMoreThanItsStreamHoldsIsRefusedWithoutReservingTheClaim) {
    for (const std::string& script : {std::string("\"ran\" print"), std::string(4000, ' ') + "\"ran\" print"}) {
        const fs::path installer = MakeInstaller({{"setup.ryq", script}});
        archive::FileArchiveReader reader;
        ASSERT_TRUE(reader.Open(installer.string()));
        const bool compressed = reader.Find("setup.ryq")->Entry().IsCompressed();
        reader.Close();
        EXPECT_EQ(compressed, script.size() > 100) << "the long script is stored compressed, the short one as it is";
        ClaimSetupSize(installer, 0xFFFFFFFFu);
        const auto run = testing_support::kSanitizedBuild
                             ? RunProgram(
                                   {"/usr/bin/env", "ASAN_OPTIONS=max_allocation_size_mb=50", installer.string()})
                             : RunProgram({"prlimit", "--data=50000000", installer.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "RYQ Installer: Unable to read setup info!\n");
        EXPECT_EQ(run.output, "");
        fs::remove(installer);
    }
}

TEST_F(Installer, StartUpFailuresEndWithCode1AndTheirMessage) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* message;
    };
    const Case cases[] = {
        {"no setup script", {{"other.txt", "x"}}, "RYQ Installer: Unable to open setup file!\n"},
        {"setup script is a folder", {{"setup.ryq\\inner.txt", "x"}}, "RYQ Installer: Unable to open setup file!\n"},
    };
    for (const Case& c : cases) {
        const fs::path installer = MakeInstaller(c.entries);
        const auto run = RunProgram({installer.string()});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.errors, c.message) << c.what;
        fs::remove(installer);
    }
    const auto plain = RunProgram({TOVRA_BIN_DIR "/ryq"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.errors, "RYQ Installer: Invalid installer archive!\n");
}

TEST_F(Installer, DamagedArchiveOrSetupScriptRunsNothing) {
    // A damaged trailer.
    const fs::path trailer = CopySample();
    {
        std::fstream file(trailer, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('\x5a');
    }
    auto run = RunProgram({trailer.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "RYQ Installer: Invalid installer archive!\n");
    EXPECT_FALSE(fs::exists(m_root.Path() / "C" / "Tovra"));

    // A damaged compressed setup script.
    const fs::path installer = MakeInstaller({{"setup.ryq", std::string(2000, 'x') + " \"ran\\n\" print"}});
    archive::FileArchiveReader reader;
    ASSERT_TRUE(reader.Open(installer.string()));
    const archive::EntryFixed entry = reader.Find("setup.ryq")->Entry();
    reader.Close();
    ASSERT_LT(entry.storedSize, entry.size) << "the setup script is stored compressed";
    {
        std::fstream file(installer, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(entry.dataOffset + entry.storedSize / 2);
        file.put('\x00');
        file.put('\xff');
    }
    run = RunProgram({installer.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "RYQ Installer: Unable to read setup info!\n");
    EXPECT_EQ(run.output, "");
}

TEST_F(Installer, HostileArchivesAreRefusedAndChangeNothing) {
    const std::string script = "\"\" \"C:\\out\" extract print";
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
    };
    const Case cases[] = {
        {"a name that climbs out", {{"setup.ryq", script}, {"..\\..\\evil.txt", "evil"}}},
        {"a name with a drive", {{"setup.ryq", script}, {"C:\\evil.txt", "evil"}}},
        {"an entry larger than the file", {{"setup.ryq", script}, {"huge.bin", "x", 0xFFFFFF00u}}},
    };
    const fs::path installer = m_root.Path() / "dist" / "hostile";
    fs::create_directories(installer.parent_path());
    // The sound form of the same archive installs, so the refusals are the hostile entries' doing.
    WriteFileText(installer, RawInstaller({{"setup.ryq", script}, {"good.txt", "good"}}));
    fs::permissions(installer, fs::perms::owner_all);
    auto run = RunProgram({installer.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "true");
    EXPECT_EQ(ReadFileText(m_root.Path() / "C" / "out" / "good.txt"), "good");
    fs::remove_all(m_root.Path() / "C");
    for (const Case& c : cases) {
        WriteFileText(installer, RawInstaller(c.entries));
        run = RunProgram({installer.string()});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.errors, "RYQ Installer: Invalid installer archive!\n") << c.what;
        EXPECT_FALSE(fs::exists(m_root.Path() / "C")) << c.what;
        EXPECT_FALSE(fs::exists(m_root.Path() / "evil.txt")) << c.what;
        EXPECT_FALSE(fs::exists(m_root.Path().parent_path() / "evil.txt")) << c.what;
    }
}

TEST_F(Installer, EmptySetupScriptEndsWithCode0) {
    const auto run = RunProgram({MakeInstaller({{"setup.ryq", ""}}).string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

TEST_F(Installer, ScriptErrorsAreReportedAndDoNotChangeTheExitCode) {
    const auto run = RunProgram(
        {MakeInstaller({{"setup.ryq", "\"a\\n\" print nosuchname add \"b\\n\" print"}}).string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "a\n");
    EXPECT_EQ(run.errors,
              "RYQ: ERROR: Unrecognized id 'nosuchname'!\nRYQ: ERROR: OnErrorStackUnderflow while executing 'add'!\n");
}

// A setup script cut short is reported and fails the installer; a zero byte
// ends the script as its end would.
TEST_F(Installer, CutShortScriptFailsAndAZeroByteEndsTheScript) {
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        const char* output;
        const char* errors;
    };
    const Case cases[] = {
        {"cut inside a string", "\"a\\n\" print \"b\\n", 1, "a\n",
         "RYQ: ERROR: Unterminated string while executing ''!\n"},
        {"cut inside a procedure", "\"a\\n\" print true { \"b\\n\" print } { \"c\\n\" print", 1, "a\n",
         "RYQ: ERROR: Unterminated procedure while executing ''!\n"},
        {"a zero byte", std::string("\"a\" print \0 \"b\" print", 20), 0, "a", ""},
        {"a zero byte inside a string", std::string("\"a\" print \"b\0\" print", 20), 1, "a",
         "RYQ: ERROR: Unterminated string while executing ''!\n"},
    };
    for (const Case& c : cases) {
        const auto run = RunProgram({MakeInstaller({{"setup.ryq", c.script}}).string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.errors, c.errors) << c.name;
    }
}

// A script that a limit stopped did not run to its end: the installer says so by its exit status,
// as it does for a script whose text was cut.
TEST_F(Installer, AScriptThatALimitStopsIsReportedAndFails) {
    const struct {
        const char* script;
        const char* errors;
    } cases[] = {
        {"{ } loop \"never\" print", "RYQ: ERROR: Step limit reached while executing 'loop'!\n"},
        {"{ 1 } loop \"never\" print", "RYQ: ERROR: OnErrorStackOverflow while executing 'loop'!\n"},
        {"$f { f } def f \"never\" print", "RYQ: ERROR: Nesting too deep while executing 'f'!\n"},
    };
    for (const auto& c : cases) {
        const auto run = RunProgram({MakeInstaller({{"setup.ryq", c.script}}).string()});
        EXPECT_EQ(run.exitCode, 1) << c.script;
        EXPECT_EQ(run.output, "") << c.script;
        EXPECT_EQ(run.errors, c.errors) << c.script;
    }
}

// The installer runs under a shell copied to a name of its own; neither the
// installer's own name nor that shell's is ended by killproc.
TEST_F(Installer, KillProcSparesTheInstallerAndItsParent) {
    const std::string suffix = std::to_string(::getpid());
    const fs::path installer = MakeInstaller({{"setup.ryq", "\"ryqself" + suffix +
                                                                "\" true killproc print \" \" print "
                                                                "\"ryqparent" +
                                                                suffix +
                                                                "\" true killproc print \" \" print "
                                                                "\"alive\\n\" print"}});
    const fs::path self = installer.parent_path() / ("ryqself" + suffix);
    fs::rename(installer, self);
    const fs::path parent = installer.parent_path() / ("ryqparent" + suffix);
    fs::copy_file("/bin/sh", parent);
    // The shell runs the installer as its child and then reports on its own.
    const auto run = RunProgram({parent.string(), "-c", "\"$0\"; echo \"parent alive $?\"", self.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "false false alive\nparent alive 0\n");
}

}  // namespace
