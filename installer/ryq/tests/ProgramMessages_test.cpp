// What the installer's and the servers' tools say when they are given something they cannot
// use: the first line on standard error names what is wrong, and the exit status is not 0 (but for
// the installer, which ends with 0 once it has run its script, whatever the script did).
#include "installer/testing/ProgramRun.h"
#include "testing/FileText.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ryq::testing::RunProgram;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
