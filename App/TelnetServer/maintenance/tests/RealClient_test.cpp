// The maintenance console with the system's own telnet client on a pseudo-terminal, driven by
// expect: the console offers to echo, so the client leaves the echo to it; what the person sees
// (the terminal's transcript) shows the login name once, the password as stars only, and the
// commands' answers; "log" ends the session.
#include "TelnetServer/maintenance/MaintenanceConsole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TelnetServer/maintenance/tests/MaintenanceTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using maintenance_test::kLogin;
using maintenance_test::kPassword;
using testing_support::ChildProcess;

constexpr uint32_t kLoopback = 0x7F000001;

// How often the text occurs in the transcript.
size_t Occurrences(const std::string& transcript, const std::string& text) {
    size_t count = 0;
    for (size_t at = transcript.find(text); at != std::string::npos; at = transcript.find(text, at + 1))
        ++count;
    return count;
}

class MaintenanceRealClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        maintenance_test::SeedLogin();
        ASSERT_TRUE(StartMaintenanceConsoleOn(kLoopback, 0, {}));
    }
    void TearDown() override { StopMaintenanceConsole(); }

    // Runs the expect script with telnet spawned on the console; everything the terminal showed.
    std::string RunTelnet(const std::string& steps) {
        const std::string script =
            "set timeout 10\n"
            "proc fail {step} { puts \"\\nFAILED $step\"; exit 1 }\n"
            "spawn telnet 127.0.0.1 " +
            std::to_string(MaintenanceConsolePort()) + "\n" + steps;
        ChildProcess expect({"expect", "-c", script});
        for (std::string line; line != ChildProcess::kEnded && line != ChildProcess::kTimedOut;)
            line = expect.ReadLine(20s);
        EXPECT_EQ(expect.Finish(5s), 0) << expect.Transcript();
        return expect.Transcript() + expect.Rest();
    }

    testing_support::TempRoot m_root;
};

TEST_F(MaintenanceRealClientTest, ThePasswordNeverReachesTheScreenAndEveryCharacterIsShownOnce) {
    const std::string transcript = RunTelnet(
        std::string("expect \"login:\" {} timeout { fail login } eof { fail login }\n") + "send \"" + kLogin +
        "\\r\"\n"
        "expect \"password:\" {} timeout { fail password } eof { fail password }\n"
        "send \"" +
        kPassword +
        "\\r\"\n"
        "expect \" Welcome to Tovra \" {} timeout { fail welcome } eof { fail welcome }\n"
        "send \"t\\r\"\n"
        "expect \"Total Lines Registered\" {} timeout { fail t } eof { fail t }\n"
        "send \"log\\r\"\n"
        "expect \"You Have been Logged Out.\" {} timeout { fail logout } eof { fail logout }\n"
        "expect eof {} timeout { fail closed }\n");
    EXPECT_EQ(0u, Occurrences(transcript, kPassword)) << transcript;
    EXPECT_EQ(1u, Occurrences(transcript, std::string(std::char_traits<char>::length(kPassword), '*'))) << transcript;
    EXPECT_EQ(1u, Occurrences(transcript, std::string(kLogin) + "\r")) << "the login name is shown once\n"
                                                                       << transcript;
    EXPECT_EQ(1u, Occurrences(transcript, "log\r")) << "a command is shown once\n" << transcript;
    EXPECT_EQ(0u, Occurrences(transcript, "FAILED")) << transcript;
}

}  // namespace
