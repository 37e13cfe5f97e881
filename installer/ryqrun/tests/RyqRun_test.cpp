// ryqrun runs a script file: what the script prints on standard output, its
// reports on standard error, and the run code as its exit status.
#include "installer/script/Interpreter.h"
#include "installer/testing/ProgramRun.h"
#include "installer/testing/ScriptCase.h"
#include "testing/Sanitized.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>
#include <chrono>
#include <fstream>

namespace {

const std::filesystem::path kCaseFolder = TOVRA_SOURCE_DIR "/installer/operators/tests/cases";

ryq::testing::ProgramResult RunScript(const std::filesystem::path& script,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return ryq::testing::RunProgram({TOVRA_BIN_DIR "/ryqrun", script.string()}, limit);
}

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
        {"\"a\" print \"cut off", 1, "a", "RYQ: ERROR: Unterminated string while executing ''!\n"},
        {"\"a\" print { \"never\" print", 1, "a", "RYQ: ERROR: Unterminated procedure while executing ''!\n"},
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

// A command line other than one script ends with code 4 and the usage, which lists every code.
TEST(RyqRun, ACommandLineItDoesNotUnderstandEndsWithCode4AndTheUsage) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"--bogus"}, "ryqrun: unknown option --bogus\nusage: ryqrun SCRIPT\n"},
        {{}, "usage: ryqrun SCRIPT\n"},
        {{"a.ryq", "b.ryq"}, "usage: ryqrun SCRIPT\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {TOVRA_BIN_DIR "/ryqrun"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const auto run = ryq::testing::RunProgram(command);
        EXPECT_EQ(run.exitCode, 4) << c.said;
        EXPECT_EQ(run.errors.rfind(c.said, 0), 0u) << run.errors;
    }
    const auto help = ryq::testing::RunProgram({TOVRA_BIN_DIR "/ryqrun", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code : {"0 when", "1 when", "2 after", "3 after", "4 when"})
        EXPECT_NE(help.output.find(code), std::string::npos) << code << "\n" << help.output;
}

// The runner takes the installer's limits: every case of the operators ends
// with its own code, the looping ones at the step limit.
TEST(RyqRun, EveryScriptCaseEndsWithItsCode) {
    for (const std::filesystem::path& file : ryq::testing::CaseFiles(kCaseFolder)) {
        const ryq::testing::ScriptCase scriptCase = ryq::testing::ReadScriptCase(file);
        if (!scriptCase.input.empty())
            continue;  // its input lines are for the recording host
        const auto run = RunScript(file);
        EXPECT_EQ(run.exitCode, scriptCase.expectedCode) << scriptCase.name << "\n" << run.errors;
    }
}

// Texts piled on the stack stop at the step limit well before they take the
// machine's memory (a little over 600 MiB under the installer's limit). The
// address space is capped, so that a runner without the limit fails here
// instead of taking the machine; sanitizers reserve more than any such cap.
TEST(RyqRun, PiledTextsStopAtTheStepLimit) {
    testing_support::TempRoot root;
    const std::filesystem::path script = root.Path() / "pile.ryq";
    std::ofstream(script) << "$s \"0123456789abcdef\" def 15 { $s s s strcat def } repeat { s s strcat } loop";
    // Copying the piled texts takes seconds on an idle machine and ten times as long on a busy
    // one (beside a full test run on a few cores), more under a sanitizer: the wait is for the
    // step limit, and its bound only for a hung program.
    const std::chrono::seconds limit(280);
    const auto run = testing_support::kSanitizedBuild
                         ? RunScript(script, limit)
                         : ryq::testing::RunProgram(
                               {"/bin/sh", "-c", "ulimit -v 2000000 && exec " TOVRA_BIN_DIR "/ryqrun \"$0\"",
                                script.string()},
                               limit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "RYQ: ERROR: Step limit reached while executing 'strcat'!\n");
}

// A string literal obeys the limit on texts: one mebibyte is taken, a byte
// more is refused and stops the script.
TEST(RyqRun, StringLiteralsObeyTheTextLimit) {
    testing_support::TempRoot root;
    const std::filesystem::path script = root.Path() / "long.ryq";
    struct Case {
        std::size_t length;
        int exitCode;
        const char* output;
        const char* errors;
    };
    const Case cases[] = {
        {ryq::Interpreter::kMaxTextLength, 0, "1048576 taken", ""},
        {ryq::Interpreter::kMaxTextLength + 1, 1, "", "RYQ: ERROR: Bad argument while executing ''!\n"},
        {2'000'000, 1, "", "RYQ: ERROR: Bad argument while executing ''!\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(script) << '"' << std::string(c.length, 'x') << "\" strlen print \" taken\" print";
        const auto run = RunScript(script);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.length;
        EXPECT_EQ(run.output, c.output) << c.length;
        EXPECT_EQ(run.errors, c.errors) << c.length;
    }
}

}  // namespace
