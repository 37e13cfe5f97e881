// The parts of the system operators that script cases cannot show: pattern
// matching, ending a child process, version blocks of our own programs, file
// times in a fixed zone, script paths and the opener.
#include "installer/operators/ComputingOperators.h"
#include "installer/script/Interpreter.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ProcessTable.h"
#include "installer/system/ProgramStart.h"
#include "installer/system/ScriptPaths.h"
#include "installer/system/VersionBlock.h"
#include "installer/testing/ScriptCase.h"
#include "platform/Clock.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

// Passed to posix_spawn so that the child gets the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The table covers several cases: matching ignores case even inside sets ("[xyc]" matches
// "Corvane"), an unclosed '[' is literal, '?' needs exactly one character, and many stars against
// forty a's with no 'b' must fail.
TEST(ProcessPattern, MatchesLikeTheProcessListDoes) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"corvane", "corvane", true},
        {"CORVANE", "corvane", true},
        {"corv*", "corvane", true},
        {"*vane", "corvane", true},
        {"c?rvane", "corvane", true},
        {"c?vane", "corvane", false},
        {"[a-c]orvane", "corvane", true},
        {"[d-z]orvane", "corvane", false},
        {"[xyc]orvane", "Corvane", true},
        {"corvane", "corvane2", false},
        {"*", "", true},
        {"?", "", false},
        {"a*b*c*d", "aXXbYYcZZd", true},
        {"a*b*c*d", "aXXbYYcZZ", false},
        {"[abc", "[abc", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ryq::MatchesPattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
    // As the three checks show, RowMatches accepts a pattern with or without the ".exe" that the
    // table adds to image names.
    const ryq::ProcessRow row{1234, "corvane.exe"};
    EXPECT_TRUE(ryq::RowMatches("corvane", row));
    EXPECT_TRUE(ryq::RowMatches("corvane.exe", row));
    EXPECT_FALSE(ryq::RowMatches("corvane.dll", row));
}

// A copy of sleep under a name no other process on the machine has, started
// by the test, so that killproc can only find this one.
class Victim {
public:
    // The pid in the name keeps concurrent test runs from matching each other's victims.
    explicit Victim(const fs::path& folder) {
        m_name = "ryqvictim" + std::to_string(::getpid());
        const fs::path program = folder / m_name;
        // copy_file throws if the target exists, which is why each copy is removed at the end of
        // its iteration.
        fs::copy_file("/bin/sleep", program);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // Until the child has executed the copy, /proc shows the test's own name.
        for (int i = 0; i < 500 && !Listed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The process is killed and reaped only if EndingSignal has not already reaped it, which it
    // marks by setting m_pid to -1.
    ~Victim() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string& Name() const { return m_name; }
    // The signal that ended it.
    int EndingSignal() {
        int status = 0;
        // Blocks until the child ends. Clearing m_pid keeps the destructor from signalling a
        // reaped pid that may have been reused.
        EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
        m_pid = -1;
        // A child that exited normally gives 0.
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

private:
    // The name must show with ".exe", which holds only once the child runs the copy and not while
    // it still bears the test's name. The wait above allows up to 500 × 2 ms.
    bool Listed() const {
        for (const ryq::ProcessRow& row : ryq::ReadProcessTable()) {
            if (row.id == m_pid && row.imageName == m_name + ".exe")
                return true;
        }
        return false;
    }

    std::string m_name;
    pid_t m_pid = -1;
};

// Runs a script with every installer operator; its transcript.
std::string RunScript(const std::string& script) {
    // Each run has a fresh interpreter and an empty InstallerState, so no run sees another's
    // state.
    ryq::testing::TranscriptHost host;
    ryq::Interpreter interpreter(host, ryq::Limits{.maxSteps = 100000});
    ryq::InstallerState state;
    ryq::AddInstallerOperators(interpreter, state);
    EXPECT_EQ(interpreter.Run(script), ryq::kGoOn) << host.Transcript();
    return host.Transcript();
}

TEST(KillProc, ClosesOrTerminatesAMatchingChild) {
    testing_support::TempRoot root;
    struct Case {
        const char* force;
        int signal;
    };
    // Without force the child must end by SIGTERM, and with force by SIGKILL.
    for (const Case& c : {Case{"false", SIGTERM}, Case{"true", SIGKILL}}) {
        Victim victim(root.Path());
        EXPECT_EQ(RunScript("\"" + victim.Name() + "\" findproc print"), "true");
        // The last character becomes '?', so killproc must find the child through pattern matching
        // rather than an exact name.
        const std::string pattern = victim.Name().substr(0, victim.Name().size() - 1) + "?";
        EXPECT_EQ(RunScript("\"" + pattern + "\" " + c.force + " killproc print"), "true");
        EXPECT_EQ(victim.EndingSignal(), c.signal) << "force " << c.force;
        // Removes the copy so that the next iteration's copy_file does not fail.
        fs::remove(root.Path() / victim.Name());
    }
}

TEST(FileVersion, OurOwnProgramsCarryTheirVersionBlocks) {
    // 0x0001000000030001 splits into 16-bit fields 1, 0, 3, 1, which is version 1.0.3.1.
    EXPECT_EQ(ryq::ReadFileVersion(TOVRA_LIB_DIR "/libquibb.so"), std::optional<std::uint64_t>(0x0001000000030001));
    const std::optional<std::uint64_t> installer = ryq::ReadFileVersion(TOVRA_BIN_DIR "/ryq");
    ASSERT_TRUE(installer.has_value());
    // Shifting by 48 keeps only the major version.
    EXPECT_EQ(*installer >> 48, 1u) << "major version of the project";
    // A readable file with no block and a missing file both give none.
    EXPECT_EQ(ryq::ReadFileVersion(TOVRA_SOURCE_DIR "/README.md"), std::nullopt);
    EXPECT_EQ(ryq::ReadFileVersion("/nonexistent/file"), std::nullopt);
}

TEST(FileTime, IsWrittenInLocalTime) {
    // Pinning the zone to UTC makes local time equal UTC. The second value is 17356896000000000
    // hundred-nanosecond units (1735689600 seconds) after the first, which is 2025-01-01.
    platform::ScopedTimeZone zone("UTC");
    EXPECT_EQ(RunScript("116444736000000000 filetimetostr print"), "1970:01:01 00:00:00");
    EXPECT_EQ(RunScript("133801632000000000 filetimetostr print"), "2025:01:01 00:00:00");
}

TEST(ScriptPaths, MapUnderTheDataRootAndBack) {
    testing_support::TempRoot root;
    const std::string base = root.Path().string();
    EXPECT_EQ(ryq::NativePath("C:\\Tovra\\corvane"), base + "/C/Tovra/corvane");
    EXPECT_EQ(ryq::NativePath("\\Tovra"), base + "/C/Tovra");
    // The lower-case drive lands in "D", since a fresh root holds no "d" folder.
    EXPECT_EQ(ryq::NativePath("d:\\x"), base + "/D/x");
    // ".." above the drive's root is refused here, unlike in FullPathName, which stops at the
    // root.
    EXPECT_EQ(ryq::NativePath("C:\\..\\x"), std::nullopt);
    EXPECT_EQ(ryq::NativePath("\\\\server\\share"), std::nullopt);
    EXPECT_EQ(ryq::NativePath(""), std::nullopt);
    EXPECT_EQ(ryq::ScriptPath(base + "/C/Tovra/setup.exe"), "C:\\Tovra\\setup.exe");
    EXPECT_EQ(ryq::ScriptPath("/usr/bin/ryq"), "/usr/bin/ryq");
}

TEST(ShellCommand, OpensAProgramItselfAndOtherFilesWithTheOpener) {
    testing_support::TempRoot root;
    fs::create_directories(root.Path() / "C");
    std::FILE* text = std::fopen((root.Path() / "C" / "notes.txt").c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fclose(text);
    // The variable is removed right after the call so later tests do not see it.
    setenv("TOVRA_OPENER", "my-opener", 1);
    const auto opened = ryq::ShellCommand("C:\\notes.txt", "ignored", "open");
    unsetenv("TOVRA_OPENER");
    ASSERT_TRUE(opened.has_value());
    // A file that is not a program is handed to the opener by its native path, and the arguments
    // "ignored" are dropped.
    EXPECT_EQ(*opened, (std::vector<std::string>{"my-opener", (root.Path() / "C" / "notes.txt").string()}));
    // A program is run itself, with its argument text split into words.
    EXPECT_EQ(ryq::ShellCommand("sh", "-c \"exit 0\"", ""), (std::vector<std::string>{"sh", "-c", "exit 0"}));
    // A backslash before a quote keeps the quote literal, so no grouping happens.
    EXPECT_EQ(ryq::SplitCommandLine(R"(say \"hi there\")"), (std::vector<std::string>{"say", "\"hi", "there\""}));
    // Quotes group words together, and runs of spaces separate words without leaving empty ones.
    EXPECT_EQ(ryq::SplitCommandLine("a \"b c\"  d"), (std::vector<std::string>{"a", "b c", "d"}));
    // An unknown verb such as "edit" gives no command.
    EXPECT_FALSE(ryq::ShellCommand("sh", "", "edit").has_value());
}

}  // namespace
