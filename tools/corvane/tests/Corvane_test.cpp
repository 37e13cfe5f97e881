// The hub program as a whole: start-up with the demonstration data and an orderly exit on
// SIGTERM, again and again, start-up that lacks boards, its log folder, its settings or its data root,
// which runs all the same and says what it lacks, and a command line it does
// not understand, which it refuses with its usage.
#include "tools/corvane/tests/CorvaneRig.h"

#include "platform/Programs.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane_test;

TEST(CorvaneTest, StartsWithTheDemonstrationDataAndStopsOnSigterm) {
    CorvaneRig rig;
    rig.Seed();
    rig.Start(kDemo / "corvane.cfg");
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    const std::vector<std::string> expected = {
        "TovraHub - Version 2.4.8b01 May 30 2012 17:23:37",
        "Log to file ON!",
        "ParseHostInfo: Host Id=1",
        "Telnet server started on port " + std::to_string(rig.Ports().telnet),
        "OutgoingScanOrder = Up",
        "Applying unrestricted number 201 to channel 23",
        "CNetCardMgr: 1 NetWork Card(s) are Up and Running",
        "OpenVarixs found 1 Varix devices!",
        "NOTE: AP server is running!",
    };
    for (const std::string& text : expected)
        EXPECT_TRUE(rig.Saw(text)) << text << "\n" << rig.Transcript();
    EXPECT_EQ(0u, rig.Hub().Lines().at(0).find("TovraHub - ")) << "the version comes first";
    const std::string shows = Output(kBin + "/apcli --port " + std::to_string(rig.Ports().ap) +
                                     " connect demo demo shows");
    EXPECT_NE(std::string::npos, shows.find("show name=Studio1")) << "the demonstration user logs in\n" << shows;
    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
}

// The line manager's first pool update searches for a ringing sound and finds it, with no error
// line from that search: the ring receivers have their addresses and the demonstration studio's
// hub (this one) plays the sound from its own tones. The quiet-log test covers the idle hub.
TEST(CorvaneTest, FindsItsRingingSoundWithoutAnErrorLine) {
    CorvaneRig rig;
    rig.Seed();
    rig.Start(kDemo / "corvane.cfg", {"--trace", "48,75"});
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    EXPECT_FALSE(rig.WaitFor("INFO:: Found Ringing sound source at Studio IP 0.0.0.1").empty()) << rig.Transcript();
    for (const std::string& line : rig.Hub().Lines()) {
        for (const char* source : {"MvipMgr.cpp", "Conn64Remote.cpp", "Connect64Local.cpp", "Route64.cpp"})
            EXPECT_FALSE(IsErrorLineFrom(line, source)) << line;
    }
    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
}

// Under the address sanitizer a leak or a use after free at teardown fails the exit status.
TEST(CorvaneTest, StartsAndStopsAgainAndAgain) {
    CorvaneRig rig;
    rig.Seed();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        rig.Start(kDemo / "corvane.cfg");
        ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
        ASSERT_EQ(0, rig.Terminate()) << rig.Transcript();
    }
}

TEST(CorvaneTest, RunsAndSaysWhatItLacks) {
    struct Case {
        const char* name;
        void (*spoil)(const std::filesystem::path& root);
        const char* config;  // the configuration file's text; null for the demonstration file
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"no boards",
         [](const std::filesystem::path& root) { std::filesystem::remove(root / "simboards.conf"); },
         nullptr,
         {"CNetCardMgr: Total Cards = 0", "CNetCardMgr: There is no NET Card on the Server",
          "CNetCardMgr: The Service Is Not Up"}},
        {"a log folder that cannot be made",
         [](const std::filesystem::path& root) {
             std::filesystem::remove_all(root / "D");
             WriteFile(root / "D", "a file where the drive's folder would be");
         },
         nullptr,
         {"Log to file OFF!", "CNetCardMgr: 1 NetWork Card(s) are Up and Running"}},
        {"no settings",
         [](const std::filesystem::path& root) { std::filesystem::remove(root / "registry.db"); },
         nullptr,
         {"corvane: no settings registry at ", "made an empty one there; every setting takes its built-in default",
          "Telnet server started on port", "OpenVarixs found 1 Varix devices!"}},
        {"no data root",
         [](const std::filesystem::path& root) { std::filesystem::remove_all(root); },
         nullptr,
         {"corvane: no settings registry at ", "made an empty one there", "Telnet server started on port",
          "CNetCardMgr: There is no NET Card on the Server"}},
        {"a host section with a stray line",
         [](const std::filesystem::path&) {},
         "H,1\nX,1\nS,Studio1,x,2,{S201,S202}\n",
         {"ParseHostInfo: Error! Unexpected line 'X,1'", "CNetCardMgr: 1 NetWork Card(s) are Up and Running"}},
        {"an overlong line and bad values",
         [](const std::filesystem::path&) {},
         "B,99999\nH,1\nA,8100\n",
         {"ParseHostInfo: Error! Value out of range in 'B,99999'", "Telnet server started on port"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvaneRig rig;
        rig.Seed();
        std::filesystem::path config = kDemo / "corvane.cfg";
        if (c.config != nullptr) {
            config = rig.Root() / "hub.cfg";
            WriteFile(config, c.config);
        }
        c.spoil(rig.Root());
        rig.Start(config);
        ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
        for (const std::string& text : c.said)
            EXPECT_TRUE(rig.Saw(text)) << text << "\n" << rig.Transcript();
        EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
        // What it lacks is said in the lines above, not in a registry error for each setting read.
        for (const std::string& line : rig.Hub().Lines())
            EXPECT_FALSE(IsErrorLineFrom(line, "NetRegCommon.cpp")) << line;
    }
}

TEST(CorvaneTest, RefusesACommandLineItDoesNotUnderstandWithItsUsage) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"--bogus"}, "corvane: unknown option --bogus"},
        {{"--bogus", "value"}, "corvane: unknown option --bogus"},
        {{"stray"}, "corvane: unknown argument stray"},
        {{"--root"}, "corvane: missing value after --root"},
        {{"--base-port", "0"}, "corvane: bad value for --base-port: 0"},
        {{"--trace", "1,x"}, "corvane: bad value for --trace: 1,x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> command = {kBin + "/corvane"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const platform::ProgramOutput run = platform::RunProgramForOutput(command, kStartBound);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_EQ("", run.output);
        EXPECT_EQ(0u, run.errors.find(std::string(c.said) + "\nusage: corvane [OPTIONS]\n")) << run.errors;
    }
}

}  // namespace
