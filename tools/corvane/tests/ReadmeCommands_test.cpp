// The console commands that the README shows all exist: those of the operator console (its lines
// "    > COMMAND") and those of the maintenance console (its lines "    >> COMMAND") are each run
// on that console of a hub started with the demonstration data, and none is answered as a command
// the console does not know.
#include "tools/corvane/tests/CorvaneRig.h"

#include "TelnetServer/tests/ConsoleClient.h"
#include "testing/FileText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace corvane_test;

// The commands of the README's console examples after the prompt given, in order.
std::vector<std::string> ReadmeConsoleCommands(const std::string& prompt) {
    std::istringstream readme(testing_support::ReadFileText(std::filesystem::path(TOVRA_SOURCE_DIR) / "README.md"));
    std::vector<std::string> commands;
    for (std::string line; std::getline(readme, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start >= 4 && start != std::string::npos && line.compare(start, prompt.size(), prompt) == 0)
            commands.push_back(line.substr(start + prompt.size()));
    }
    return commands;
}

TEST(ReadmeCommandsTest, EveryConsoleCommandTheReadmeShowsExists) {
    const std::vector<std::string> commands = ReadmeConsoleCommands("> ");
    ASSERT_GE(commands.size(), 3u) << "the README shows no console commands";
    CorvaneRig rig;
    rig.Seed();
    rig.Start(kDemo / "corvane.cfg");
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    ConsoleClient console(rig.Ports().telnet);
    ASSERT_TRUE(console.IsConnected());
    ASSERT_TRUE(console.WaitFor("\r\n>")) << console.Received();
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        (void)console.Take();
        ASSERT_TRUE(console.Send(command + "\r"));
        ASSERT_TRUE(console.WaitFor("\r\n>")) << console.Received();
        const std::string answer = console.Received();
        EXPECT_EQ(std::string::npos, answer.find("not found!")) << answer;
        EXPECT_EQ(std::string::npos, answer.find("nknown command")) << answer;
    }
    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
}

TEST(ReadmeCommandsTest, EveryMaintenanceConsoleCommandTheReadmeShowsExists) {
    const std::vector<std::string> commands = ReadmeConsoleCommands(">> ");
    ASSERT_GE(commands.size(), 3u) << "the README shows no maintenance console commands";
    const uint16_t port = FreePorts(1);
    ASSERT_NE(0, port);
    CorvaneRig rig;
    rig.Seed();
    rig.SetSetting("Telnet", "MaintenancePort", "dword", std::to_string(port));
    rig.Start(kDemo / "corvane.cfg", {"--maintenance-console"});
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    ASSERT_FALSE(rig.WaitFor("Maintenance console started on port " + std::to_string(port)).empty())
        << rig.Transcript();
    ConsoleClient console(port);
    ASSERT_TRUE(console.IsConnected());
    ASSERT_TRUE(console.WaitFor("login:")) << console.Received();
    ASSERT_TRUE(console.Send("maint\r\n"));
    ASSERT_TRUE(console.WaitFor("password:")) << console.Received();
    // The demonstration data's login, as the README gives it.
    ASSERT_TRUE(console.Send("maint\r\n"));
    ASSERT_TRUE(console.WaitFor(" Welcome to Tovra ")) << console.Received();
    ASSERT_TRUE(console.WaitFor(">>")) << console.Received();
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        (void)console.Take();
        ASSERT_TRUE(console.Send(command + "\r\n"));
        ASSERT_TRUE(console.WaitFor(">>")) << console.Received();
        EXPECT_EQ(std::string::npos, console.Received().find("unrecognixze Command.")) << console.Received();
    }
    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
}

}  // namespace
