// crashdemo end to end: each kind of crash, run as a child process, leaves
// its report in the event log and ends with the expected status.
#include "platform/EventLog.h"
#include "reporter/CrashHandlers.h"
#include "testing/EventLogRecords.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using testing_support::ReadEventRecords;

const std::string kProgram = TOVRA_BIN_DIR "/crashdemo";
const std::string kSeparator = std::string(66, '-') + "\r\n";

struct Outcome {
    int status = 0;
    std::string errors;
};

// Runs crashdemo with one argument and extra environment, reading its stderr
// until it ends; a child that takes longer than 60 s is killed and fails.
Outcome RunCrashDemo(const std::string& argument, const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (extra.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : extra)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::string program = kProgram;
    std::string arg = argument;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    Outcome outcome;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        close(pipeFds[0]);
        return outcome;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            ADD_FAILURE() << "crashdemo " << argument << " did not end";
            kill(child, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t count = read(pipeFds[0], chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        outcome.errors.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

struct Kind {
    const char* name;
    int signal;  // 0: ends with exit status 1
    const char* header;
    // The function that crashed, as the report names it (demangled): the
    // first frame of the walk. Null for abort, whose signal is raised inside
    // the C library, built without frame pointers: the walk ends there.
    const char* function;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

constexpr const char* kStackOverflow =
    "Unhandled Exception\r\n  Code: c00000fd\r\n  Description: EXCEPTION_STACK_OVERFLOW\r\n";
constexpr const char* kRecurse = "(anonymous namespace)::Recurse(int volatile*)";

const Kind kKinds[] = {
    {"divzero", SIGFPE, "Unhandled Exception\r\n  Code: c0000094\r\n  Description: EXCEPTION_INT_DIVIDE_BY_ZERO\r\n",
     "(anonymous namespace)::DivideByZero()"},
    {"segv", SIGSEGV, "Unhandled Exception\r\n  Code: c0000005\r\n  Description: EXCEPTION_ACCESS_VIOLATION\r\n",
     "(anonymous namespace)::AccessViolation()"},
    // A stack overflow on each kind of thread: the main thread, a thread of
    // the thread base, a thread started as the programs start theirs (the
    // hub's main thread among them), and a raw pthread that the reporter did
    // not see start.
    {"stackoverflow", SIGSEGV, kStackOverflow, kRecurse},
    {"stackoverflow-threadbase", SIGSEGV, kStackOverflow, kRecurse},
    {"stackoverflow-thread", SIGSEGV, kStackOverflow, kRecurse},
    {"stackoverflow-pthread", SIGSEGV, kStackOverflow, kRecurse},
    {"illegal", SIGILL, "Unhandled Exception\r\n  Code: c000001d\r\n  Description: EXCEPTION_ILLEGAL_INSTRUCTION\r\n",
     "(anonymous namespace)::IllegalInstruction()"},
    {"privileged", SIGSEGV, "Unhandled Exception\r\n  Code: c0000096\r\n  Description: EXCEPTION_PRIV_INSTRUCTION\r\n",
     "(anonymous namespace)::PrivilegedInstruction()"},
    {"abort", SIGABRT, "Unhandled Exception\r\n  Code: 40000015\r\n  Description unavailable\r\n", nullptr},
    {"assert", 0, "ASSERTION FAILED\r\n  File: " TOVRA_SOURCE_DIR "/tools/crashdemo/main.cpp\r\n  Line: ",
     "(anonymous namespace)::FailAssertion()"},
};

bool IsStackOverflow(const Kind& kind) { return std::string(kind.name).rfind("stackoverflow", 0) == 0; }

// text with every character that a regular expression gives a meaning escaped.
std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

class CrashDemo : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam().signal != 0 && !quibb::HandlesSignal(GetParam().signal))
            GTEST_SKIP() << "the sanitizer runtime handles this signal in this build, not the library";
    }

    void ExpectStatus(int status) const {
        if (GetParam().signal == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    }

    testing_support::TempRoot m_root;
};

TEST_P(CrashDemo, LogsTheReportAndEndsWithTheCrashStatus) {
    Outcome outcome = RunCrashDemo(GetParam().name);
    ExpectStatus(outcome.status);
    EXPECT_EQ(outcome.errors.find(GetParam().header), std::string::npos) << "no report on stderr without QUIBB";

    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    const platform::EventRecord& record = records[0];
    bool assertion = GetParam().signal == 0;
    EXPECT_EQ(record.source, "Tovra Hub");
    EXPECT_EQ(record.category, assertion ? 1 : 2);
    EXPECT_EQ(record.eventId, assertion ? 0xC0000100u : 0xC0000101u);
    EXPECT_EQ(record.text.rfind(GetParam().header, 0), 0u) << record.text;
    EXPECT_EQ(record.text.substr(record.text.size() - kSeparator.size()), kSeparator);
    if (GetParam().function == nullptr)
        return;
    const std::string stack = "Call stack:\r\n" + kSeparator + "Module: " + Literal(kProgram) +
                              "\r\n  file: " TOVRA_SOURCE_DIR "/tools/crashdemo/main.cpp\r\n    function: " +
                              Literal(GetParam().function) + "( \\[clone [^\\]]*\\])*  line: \\d+\r\n";
    EXPECT_TRUE(std::regex_search(record.text, std::regex(stack))) << record.text;
    // The chain goes on up to main, unless a runaway recursion fills the
    // frames a walk writes first or the crash is on a thread of its own.
    if (!IsStackOverflow(GetParam())) {
        EXPECT_TRUE(std::regex_search(record.text, std::regex("\r\n    function: main  line: \\d+\r\n")))
            << record.text;
    }
}

TEST_P(CrashDemo, QuibbShowsTheSameReportOnStderr) {
    Outcome outcome = RunCrashDemo(GetParam().name, {{"QUIBB", "1"}});
    ExpectStatus(outcome.status);
    std::vector<platform::EventRecord> records = ReadEventRecords(m_root.EventLog());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(outcome.errors, records[0].text);
}

TEST_P(CrashDemo, AnUnwritableEventLogTakesTheFailurePath) {
    std::ofstream(m_root.Path() / "file") << "x";
    Outcome outcome = RunCrashDemo(GetParam().name,
                                   {{"TOVRA_EVENTLOG", (m_root.Path() / "file" / "eventlog.log").string()}});
    ExpectStatus(outcome.status);
    EXPECT_EQ(outcome.errors.rfind(GetParam().header, 0), 0u) << outcome.errors;
    EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - kSeparator.size() - 31),
              kSeparator + "\nUnable to write to event log!\n");
}

// Test names take letters, digits and '_' only.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashDemo, ::testing::ValuesIn(kKinds), [](const ::testing::TestParamInfo<Kind>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(CrashDemoUsage, AnUnknownKindPrintsTheUsageAndExits2) {
    for (const char* argument : {"", "bogus", "SEGV"}) {
        Outcome outcome = RunCrashDemo(argument);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << argument;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 2) << argument;
        EXPECT_EQ(outcome.errors,
                  "usage: crashdemo divzero|segv|stackoverflow|stackoverflow-threadbase|stackoverflow-thread|"
                  "stackoverflow-pthread|illegal|privileged|abort|assert\n");
    }
}

}  // namespace
