// The maintenance console's board dumps on the production road: the hub program over its simulated
// board, driven by the system's own telnet client under expect. Each dump reaches the session that
// asked with the data of the board's one port (slot 1), and the board raises no error on the way.
#include "tools/corvane/tests/CorvaneRig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane_test;

// An expect step: send the command, then wait for each text in turn (exact, "\t" and "\r" as Tcl
// reads them).
std::string Step(const std::string& command, const std::vector<std::string>& texts) {
    std::string step = "send \"" + command + "\\r\"\n";
    for (const std::string& text : texts)
        step += "expect -ex \"" + text + "\" {} timeout { fail {" + command + ": " + text + "} } eof { fail eof }\n";
    return step;
}

TEST(MaintenanceDumpsTest, EachDumpReachesTheTelnetSessionThatAskedWithThePortsData) {
    const uint16_t port = FreePorts(1);
    ASSERT_NE(0, port);
    CorvaneRig rig;
    rig.Seed();
    rig.SetSetting("Telnet", "MaintenancePort", "dword", std::to_string(port));
    rig.SetSetting("", "loginname", "sz", "maint");
    rig.SetSetting("", "password", "sz", "secret1");
    // The port's line settings, which the board reports back in its line configuration.
    rig.SetSetting("BOARD0\\PORT0\\HARDWARE", "Framing", "dword", "3");
    rig.SetSetting("BOARD0\\PORT0\\HARDWARE", "LineCode", "dword", "1");
    rig.SetSetting("BOARD0\\PORT0\\HARDWARE", "LineLength", "dword", "2");
    rig.Start(kDemo / "corvane.cfg", {"--maintenance-console"});
    ASSERT_TRUE(rig.WaitUntilStarted()) << rig.Transcript();
    ASSERT_FALSE(rig.WaitFor("Maintenance console started on port " + std::to_string(port)).empty())
        << rig.Transcript();

    std::string abcd;
    for (int line = 0; line < 23; ++line)
        abcd += "0 ";
    const std::string script =
        "set timeout 20\n"
        "proc fail {step} { puts \"\\nFAILED $step\"; exit 1 }\n"
        "spawn telnet 127.0.0.1 " +
        std::to_string(port) + "\n" + "expect \"login:\" {} timeout { fail login } eof { fail login }\n" +
        Step("maint", {"password:"}) + Step("secret1", {" Welcome to Tovra "}) +
        Step("hardware",
             {":Request Hardware Status", "== Board 0  Port 1:    \\n\\r", "== Line length:\\tPRIlen399ft\\n\\r",
              "== Framing:\\tPRIfrmFEBE_CAS or PRIfrmSF\\n\\r", "== Line_code:\\tPRIcodB7ZS\\n\\r"}) +
        Step("abcddata", {":Request Abcd Signaling bits", "== ABCD Dignaling Data. board=0, Port=0\\n\\rEnd \\n\\r",
                          "== ABCD Dignaling Data. board=0, port=1\\n\\r" + abcd + "End \\n\\r"}) +
        Step("dchanstat",
             {":Restarting the D-channel", "== D-channel status. board=0, port=1: D-Chan ESTABLISHED\\n\\r"}) +
        Step("l", {" Found a Free Line."}) + Step("s", {"Seize returned = 0 "}) + Step("s", {"Seize returned"}) +
        Step("log", {"You Have been Logged Out."}) + "expect eof {} timeout { fail closed }\n";
    testing_support::ChildProcess expect({"expect", "-c", script});
    for (std::string line;
         line != testing_support::ChildProcess::kEnded && line != testing_support::ChildProcess::kTimedOut;)
        line = expect.ReadLine(std::chrono::seconds(60));
    const std::string transcript = expect.Transcript() + expect.Rest();
    EXPECT_EQ(0, expect.Finish(std::chrono::seconds(5))) << transcript;
    EXPECT_EQ(std::string::npos, transcript.find("FAILED")) << transcript;

    EXPECT_EQ(0, rig.Terminate()) << rig.Transcript();
    EXPECT_FALSE(rig.Saw("which does not exist")) << rig.Transcript();
    // A setting left out (the seize time-out) is no error, at any seize.
    EXPECT_FALSE(rig.Saw("TimeOutOnSeized_VNAME")) << rig.Transcript();
}

}  // namespace
