// The simnet program: its command line turned into control commands, its
// refusals, and the program itself against a far end on the loopback address.
#include "tools/simnet/SimnetCommand.h"

#include "platform/boards/SimControlServer.h"
#include "platform/boards/SimNetwork.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Each case pairs an argument list with the command line it must parse to. Options may come before
// the command, and --control is taken out of the command line. The alarm flags are joined into one
// comma list in the order they are given, and a bare "status" stays bare.
TEST(SimnetCommandTest, ArgumentsBecomeControlCommands) {
    struct Case {
        std::vector<std::string> arguments;
        std::string command;
    };
    const Case cases[] = {
        {{"ring", "--port", "0", "--called", "201", "--calling", "5551234"}, "ring port=0 called=201 calling=5551234"},
        {{"--control", "7470", "answer", "--port", "1", "--bchan", "3"}, "answer port=1 bchan=3"},
        {{"clear", "--board", "1", "--port", "0", "--line", "15", "--cause", "17"},
         "clear board=1 port=0 line=15 cause=17"},
        {{"alarm", "--port", "0", "--red", "--blue"}, "alarm port=0 alarms=red,blue"},
        {{"alarm", "--port", "0", "--none"}, "alarm port=0 alarms=none"},
        {{"dchannel", "--port", "1", "--state", "0"}, "dchannel port=1 state=0"},
        {{"status"}, "status"},
    };
    for (const Case& c : cases) {
        simnet::Invocation invocation;
        std::string error;
        ASSERT_TRUE(simnet::ParseArguments(c.arguments, &invocation, &error)) << error;
        EXPECT_EQ(c.command, invocation.command);
    }
}

// Each list must be refused with a reason. The lists cover no command, an unknown command, an
// option without a value, an unknown option, an option the command does not take, values holding a
// space or '=', an extra word, alarm with no flag, --none together with a flag, and control ports
// 0 and 70000.
TEST(SimnetCommandTest, BadCommandLinesAreRefused) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"dial"},
        {"ring", "--port"},
        {"ring", "--colour", "red"},
        {"answer", "--called", "201"},
        {"ring", "--called", "2 01"},
        {"ring", "--called", "a=b"},
        {"status", "extra"},
        {"alarm", "--port", "0"},
        {"alarm", "--port", "0", "--none", "--red"},
        {"--control", "0", "status"},
        {"--control", "70000", "status"},
    };
    for (const auto& arguments : bad) {
        simnet::Invocation invocation;
        std::string error;
        EXPECT_FALSE(simnet::ParseArguments(arguments, &invocation, &error)) << arguments.size();
        EXPECT_FALSE(error.empty());
    }
}

// Runs the built program and returns its exit status and standard output.
std::pair<int, std::string> RunProgram(const std::string& arguments) {
    // Standard error is thrown away, so the returned output holds only what the program wrote to
    // standard output.
    const std::string command = std::string(TOVRA_BIN_DIR) + "/simnet " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    // fgets takes at most 255 bytes a call, so a longer line arrives in pieces that are appended
    // in order.
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pipe == nullptr ? -1 : pclose(pipe);
    // pclose gives a wait status, not an exit code. A failed popen, or a program that did not exit
    // normally, is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The far end runs in this process on a port it reports itself. The program finds that port only
// through the settings file written below, and each run below goes through that file.
TEST(SimnetProgramTest, DrivesTheFarEndAndPrintsWhatItSees) {
    testing_support::TempRoot root;
    platform::SimNetworkConfig config;
    config.boards = {platform::SimBoardConfig{platform::SimBoardType::kT1, 2, platform::SimCircuit::kPri, "rev"}};
    platform::SimNetwork& network = platform::SimNetwork::Instance();
    ASSERT_TRUE(network.Configure(config));
    platform::SimControlServer server(network);
    std::string error;
    ASSERT_TRUE(server.Start(0, &error)) << error;
    // The port comes from the data root's settings file.
    std::ofstream(root.Path() / "simboards.conf") << "board T1\ncontrol-port " << server.GetPort() << "\n";

    auto [status, output] = RunProgram("ring --port 0 --called 201 --calling 5551234");
    EXPECT_EQ(0, status);
    // The far end answers a ring with the board, port and B channel it placed the call on.
    EXPECT_EQ("ok board=0 port=0 bchan=1\n", output);
    std::tie(status, output) = RunProgram("status");
    EXPECT_EQ(0, status);
    // The status output must show the call that the ring offered on B channel 1, with both
    // numbers.
    EXPECT_NE(std::string::npos, output.find("bchan 1: incoming-offered called=201 calling=5551234")) << output;
    std::tie(status, output) = RunProgram("answer --port 0");
    EXPECT_EQ(1, status);  // nothing to answer: the hub placed no call
    std::tie(status, output) = RunProgram("ring");
    EXPECT_EQ(1, status);  // the far end refuses a ring without a number
    std::tie(status, output) = RunProgram("ring --colour red");
    // 2 is the usage status; the unknown option is refused before anything is sent.
    EXPECT_EQ(2, status);
    std::tie(status, output) = RunProgram("--help");
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, output.find("usage: simnet"));
    std::filesystem::remove(root.Path() / "simboards.conf");
    std::tie(status, output) = RunProgram("status");
    EXPECT_EQ(2, status);  // no control port known
}

// The test relies on nothing listening on port 1 of the loopback address. The parse is checked
// first, so the status must come from the failed connection and not from the arguments.
TEST(SimnetProgramTest, AFarEndThatIsNotThereIsReported) {
    simnet::Invocation invocation;
    std::string error;
    ASSERT_TRUE(simnet::ParseArguments({"--control", "1", "status"}, &invocation, &error));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(simnet::kExitNoConnection, simnet::Run({"--control", "1", "status"}, out, err));
    EXPECT_NE(std::string::npos, err.str().find("cannot reach the far end"));
}

}  // namespace
