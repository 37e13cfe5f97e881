// What the programs say: every program built answers --help with its usage on standard output and
// status 0; the installer's and the servers' tools, given something they cannot use, name what is
// wrong on the first line of standard error and end with a status that is not 0 (but for the
// installer, which ends with 0 once it has run its script, whatever the script did).
#include "installer/testing/ProgramRun.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

namespace fs = std::filesystem;
using ryq::testing::RunProgram;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The programs built beside the tests: every executable file of the folder but the test programs,
// the fuzz targets and the benchmarks, which follow their frameworks' options.
std::vector<fs::path> BuiltPrograms() {
    std::vector<fs::path> programs;
    for (const fs::directory_entry& entry : fs::directory_iterator(TOVRA_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        const bool framework = name.ends_with("_tests") || name.ends_with("_fuzz") || name.ends_with("_bench");
        if (!framework && entry.is_regular_file() &&
            (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
            programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST(ProgramMessages, EveryProgramPrintsItsUsageForHelpAndEndsWith0) {
    const std::vector<fs::path> programs = BuiltPrograms();
    // Those built before this test program, at least; a full build adds every other program.
    for (const char* name : {"mkarc", "pellam", "regtool", "ryq", "ryq-sample", "ryqrun"}) {
        EXPECT_TRUE(std::any_of(programs.begin(), programs.end(), [name](const fs::path& program) {
            return program.filename() == name;
        })) << name;
    }
    for (const fs::path& program : programs) {
        const auto run = RunProgram({program.string(), "--help"});
        EXPECT_EQ(run.exitCode, 0) << program.filename() << "\n" << run.errors;
        EXPECT_EQ(Lowered(FirstLine(run.output)).rfind("usage: ", 0), 0u) << program.filename() << "\n" << run.output;
        EXPECT_EQ(run.errors, "") << program.filename();
    }
}

TEST(ProgramMessages, EachSaysWhatIsWrongAndFails) {
    testing_support::TempRoot root;
    const std::string folder = root.Path().string();
    const std::string bin = TOVRA_BIN_DIR;
    testing_support::WriteFileText(root.Path() / "page.txt", "x");
    // The drive folder C is a file, so the sample installer cannot make C:\Tovra.
    testing_support::WriteFileText(root.Path() / "C", "not a folder");
    const struct {
        std::vector<std::string> command;
        std::string firstLine;  // what the first line of standard error begins with
        int status;
    } cases[] = {
        {{bin + "/mkarc", folder + "/no/out", "--stub", bin + "/ryq", "--base", folder, folder + "/page.txt"},
         "mkarc: cannot write '" + folder + "/no/out': the folder '" + folder + "/no' does not exist",
         1},
        {{bin + "/mkarc", "--bogus"}, "mkarc: unknown option --bogus", 2},
        {{bin + "/ryq-sample"}, "RYQ: mkdir: cannot create C:\\Tovra (" + folder + "/C/Tovra): ", 0},
        {{bin + "/ryqrun", folder}, "ryqrun: cannot read " + folder + ": it is a folder, not a script", 4},
        {{bin + "/pellam", "--root"}, "pellam: --root needs the folder of the pages", 2},
        {{bin + "/pellam", "--root", folder + "/nonexistent"},
         "pellam: no pages to serve: '" + folder + "/nonexistent' is not a folder",
         1},
    };
    for (const auto& c : cases) {
        const auto run = RunProgram(c.command);
        const std::string said = FirstLine(run.errors);
        EXPECT_EQ(said.substr(0, c.firstLine.size()), c.firstLine) << c.command[0] << "\n" << run.errors;
        EXPECT_EQ(run.exitCode, c.status) << c.command[0] << "\n" << run.errors;
    }
    EXPECT_FALSE(fs::exists(root.Path() / "no"));
}

}  // namespace
