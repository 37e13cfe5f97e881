// ryqrun runs a script file: what the script prints on standard output, its
// reports on standard error, and the run code as its exit status.
#include "installer/testing/ProgramRun.h"
#include "testing/TempRoot.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(RyqRun, PrintsTheOutputAndEndsWithTheRunCode) {
    testing_support::TempRoot root;
    struct Case {
        const char* script;
        int exitCode;
        const char* output;
        const char* errors;
    };
    const Case cases[] = {
        {"1 2 add print \"\\n\" print", 0, "3\n", ""},
        {"\"a\" print add \"b\" print", 1, "a", "RYQ: ERROR: OnErrorStackUnderflow while executing 'add'!\n"},
        {"exit", 2, "", ""},
        {"{ quit } loop", 3, "", ""},
        {"\"C:\\x\" extract", 0, "", "RYQ: ERROR: Unrecognized id 'extract'!\n"},
    };
    const std::filesystem::path script = root.Path() / "case.ryq";
    for (const Case& c : cases) {
        std::ofstream(script) << c.script;
        const auto run = ryq::testing::RunProgram({TOVRA_BIN_DIR "/ryqrun", script.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
        EXPECT_EQ(run.errors, c.errors) << c.script;
    }
    const auto missing = ryq::testing::RunProgram({TOVRA_BIN_DIR "/ryqrun", (root.Path() / "none.ryq").string()});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_NE(missing.errors.find("cannot read"), std::string::npos);
}

}  // namespace
