// What the programs say when they cannot do what they are asked: one line that names the cause,
// and the status that goes with it. A hub refuses a data root that another hub holds, that is not
// a folder or whose registry is not one, and a configuration file it cannot read, having touched
// nothing; a hub whose boards are set up but cannot start names the cause, and a hub without
// boards by design says so as information; objhub on a fresh root says once that it takes its
// defaults, and refuses a root that a running hub holds.
#include "tools/corvane/tests/CorvaneRig.h"

#include "platform/DataRootLock.h"
#include "platform/Programs.h"
#include "testing/FileText.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace corvane_test;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(StartRefusalsTest, EachProgramSaysWhatIsWrongInItsFirstLineWithItsStatus) {
    testing_support::TempRoot scratch;
    const std::filesystem::path file = scratch.Path() / "a-file";
    WriteFile(file, "not a folder\n");
    const std::filesystem::path badRegistry = scratch.Path() / "bad-registry";
    std::filesystem::create_directories(badRegistry);
    WriteFile(badRegistry / "registry.db", "this is no database, only text that is long enough to be looked at\n");
    const std::string missing = (scratch.Path() / "missing.cfg").string();
    const struct {
        std::vector<std::string> command;
        std::string firstLine;
        int status;
    } cases[] = {
        {{"corvane", "--root", scratch.Path().string(), "--config", missing},
         "corvane: cannot read the configuration file " + missing + ": No such file or directory",
         1},
        {{"corvane", "--root", file.string()}, "corvane: the data root " + file.string() + " is not a folder", 1},
        {{"corvane", "--root", badRegistry.string()},
         "corvane: cannot use the settings registry " + (badRegistry / "registry.db").string() +
             ": prepare: file is not a database",
         1},
        {{"simnet", "--bogus"}, "simnet: unknown option '--bogus'", 2},
        {{"simnet", "ring", "--port"}, "simnet: option '--port' needs a value", 2},
        {{"objhub", "--bogus"}, "objhub: unknown option --bogus", 2},
        {{"objhub", "--root"}, "objhub: missing value after --root", 2},
        {{"objhub", "--help"},
         "usage: objhub [--host-id N] [--root DIR] [--name TEXT] [--adv-port PORT] "
         "[--base-port PORT]",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        std::vector<std::string> command = c.command;
        command[0] = kBin + "/" + command[0];
        const platform::ProgramOutput run = platform::RunProgramForOutput(command, kStartBound);
        EXPECT_EQ(c.status, run.exitCode);
        const std::string& said = c.status == 0 ? run.output : run.errors;
        EXPECT_EQ(c.firstLine, FirstLine(said)) << said;
        if (c.status == 1) {
            EXPECT_EQ(1u, LineCount(run.errors) + LineCount(run.output)) << run.output << run.errors;
        }
    }
    EXPECT_EQ("not a folder\n", testing_support::ReadFileText(file));
}

// Every file under the root with its content and time of last change, but, with changing set,
// those that a running hub itself keeps writing (its registry and its daily log), whose names alone
// are taken.
std::map<std::string, std::string> Files(const std::filesystem::path& root, bool changing = true) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || (changing && (path.find("registry.db") != std::string::npos ||
                                                      path.find("/D/Logs/") != std::string::npos))) {
            files[path] = "";
            continue;
        }
        files[path] = std::to_string(entry.last_write_time().time_since_epoch().count()) + " " +
                      testing_support::ReadFileText(entry.path());
    }
    return files;
}

// Starts the demonstration hub on a fresh root and waits until it has joined its ringing sound to
// its ring receivers: its files are then still, but for its registry and its log.
void StartStillHub(CorvaneRig& hub) {
    hub.Seed();
    hub.Start(kDemo / "corvane.cfg", {"--trace", "75"});
    ASSERT_TRUE(hub.WaitUntilStarted()) << hub.Transcript();
    const std::filesystem::path table = hub.Root() / "varix0.crosspoints";
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (testing_support::ReadFileText(table) != "0fd 018 0\n0fe 017 0\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ("0fd 018 0\n0fe 017 0\n", testing_support::ReadFileText(table)) << hub.Transcript();
}

TEST(StartRefusalsTest, ASecondHubOnARunningHubsRootRefusesAndTouchesNothing) {
    CorvaneRig first;
    ASSERT_NO_FATAL_FAILURE(StartStillHub(first));
    const std::map<std::string, std::string> before = Files(first.Root());

    const HubPorts other = PickPorts();
    const platform::ProgramOutput second = platform::RunProgramForOutput(
        {kBin + "/corvane", "--root", first.Root().string(), "--config", (kDemo / "corvane.cfg").string(),
         "--base-port", std::to_string(other.base), "--telnet-port", std::to_string(other.telnet), "--ap-port",
         std::to_string(other.ap), "--advertise-port", std::to_string(other.advertise)},
        kStartBound);
    EXPECT_EQ(1, second.exitCode);
    EXPECT_EQ("", second.output);
    EXPECT_EQ("corvane: another hub is running on the data root " + first.Root().string() +
                  " (one data root serves one hub)\n",
              second.errors);
    EXPECT_EQ(before, Files(first.Root()));
    EXPECT_EQ(0, first.Terminate()) << first.Transcript();
}

TEST(StartRefusalsTest, BoardsThatCannotStartAreNamedAndNoBoardsByDesignIsInformation) {
    CorvaneRig taken;
    taken.Seed();
    // The far end's control port is held by another program.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(taken.Ports().control);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(holder, 1));
    taken.Start(kDemo / "corvane.cfg");
    ASSERT_TRUE(taken.WaitUntilStarted()) << taken.Transcript();
    const std::string cause = "CNetCardMgr: the simulated boards of " + (taken.Root() / "simboards.conf").string() +
                              " cannot start: cannot listen on the control port 127.0.0.1:" +
                              std::to_string(taken.Ports().control) + ": Address already in use";
    const std::vector<std::string> lines = taken.Hub().Lines();
    const auto said = std::find_if(lines.begin(), lines.end(),
                                   [&cause](const std::string& line) { return line.find(cause) != std::string::npos; });
    ASSERT_NE(lines.end(), said) << taken.Transcript();
    EXPECT_TRUE(IsErrorLineFrom(*said, "HubMain.cpp")) << *said;
    EXPECT_EQ(0, taken.Terminate()) << taken.Transcript();
    close(holder);

    CorvaneRig none;
    none.Seed();
    WriteFile(none.Root() / "simboards.conf", "# no boards\n");
    none.Start(kDemo / "corvane.cfg");
    ASSERT_TRUE(none.WaitUntilStarted()) << none.Transcript();
    int told = 0;
    for (const std::string& line : none.Hub().Lines()) {
        EXPECT_FALSE(IsErrorLineFrom(line, "HubMain.cpp")) << line;
        told += line.find("There is no NET Card on the Server") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(1, told) << none.Transcript();
    EXPECT_EQ(0, none.Terminate()) << none.Transcript();
}

// A fresh root holds no hub settings: objhub takes its built-in defaults and says so once, as
// information, rather than an error for each setting it reads.
TEST(StartRefusalsTest, AnObjhubOnAFreshRootSaysOnceThatItTakesTheDefaults) {
    testing_support::TempRoot scratch;
    const HubPorts ports = PickPorts();
    testing_support::ChildProcess objhub({kBin + "/objhub", "--root", (scratch.Path() / "fresh").string(),
                                          "--base-port", std::to_string(ports.base), "--adv-port",
                                          std::to_string(ports.advertise)});
    ASSERT_FALSE(objhub.WaitForLineStartingWith("ready host=", kStartBound).empty()) << objhub.Transcript();
    EXPECT_EQ(0, objhub.Terminate(kStartBound)) << objhub.Transcript();
    int notes = 0;
    for (const std::string& line : objhub.Lines()) {
        EXPECT_EQ(std::string::npos, line.find("RegOpenKeyEx failed")) << line;
        notes += line.rfind("note: no hub settings in ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, notes) << objhub.Transcript();
}

// objhub takes the data root's lock that the hub program takes: on a root that a running hub holds
// (another objhub, or corvane) it refuses with one line and status 1 and touches nothing there.
// Runs objhub on root and expects its refusal: one line on standard error, nothing on standard
// output, status 1, and the root as it was.
void ExpectRefused(const std::filesystem::path& root, bool changing) {
    const std::map<std::string, std::string> before = Files(root, changing);
    const HubPorts ports = PickPorts();
    const platform::ProgramOutput run = platform::RunProgramForOutput(
        {kBin + "/objhub", "--root", root.string(), "--base-port", std::to_string(ports.base), "--adv-port",
         std::to_string(ports.advertise)},
        kStartBound);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("", run.output);
    EXPECT_EQ("objhub: another hub is running on the data root " + root.string() + " (one data root serves one hub)\n",
              run.errors);
    EXPECT_EQ(before, Files(root, changing));
}

TEST(StartRefusalsTest, ASecondObjhubOnARunningObjhubsRootRefuses) {
    testing_support::TempRoot scratch;
    const std::filesystem::path root = scratch.Path() / "hub";
    const HubPorts ports = PickPorts();
    testing_support::ChildProcess first({kBin + "/objhub", "--root", root.string(), "--base-port",
                                         std::to_string(ports.base), "--adv-port", std::to_string(ports.advertise)});
    ASSERT_FALSE(first.WaitForLineStartingWith("ready host=", kStartBound).empty()) << first.Transcript();
    ExpectRefused(root, true);
    EXPECT_EQ(0, first.Terminate(kStartBound)) << first.Transcript();
}

TEST(StartRefusalsTest, AnObjhubOnARunningCorvanesRootRefuses) {
    CorvaneRig hub;
    ASSERT_NO_FATAL_FAILURE(StartStillHub(hub));
    ExpectRefused(hub.Root(), true);
    EXPECT_EQ(0, hub.Terminate()) << hub.Transcript();
}

// With the lock held by a process that writes nothing, every file of the root keeps its content and
// time, the registry's included: the refused objhub did not so much as open the registry (the
// first to open it after its last user ended rebuilds its shared index, registry.db-shm).
TEST(StartRefusalsTest, ARefusedObjhubOpensNothingInTheRoot) {
    testing_support::TempRoot scratch;
    const std::filesystem::path root = scratch.Path() / "hub";
    const HubPorts ports = PickPorts();
    testing_support::ChildProcess earlier({kBin + "/objhub", "--root", root.string(), "--base-port",
                                           std::to_string(ports.base), "--adv-port", std::to_string(ports.advertise)});
    ASSERT_FALSE(earlier.WaitForLineStartingWith("ready host=", kStartBound).empty()) << earlier.Transcript();
    ASSERT_EQ(0, earlier.Terminate(kStartBound)) << earlier.Transcript();

    platform::DataRootLock holder;
    std::string error;
    ASSERT_TRUE(holder.Take(root.string(), &error)) << error;
    ASSERT_TRUE(std::filesystem::exists(root / "registry.db-shm"));
    ExpectRefused(root, false);
}

}  // namespace
