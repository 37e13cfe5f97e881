// The console with the system's own telnet client, driven by expect: a
// caller from another network namespace logs in with the login word, sees
// every typed character once and gets a command's output; a caller on
// 127.0.0.1 needs no login; three wrong words close the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TelnetServer/VOPTelnetServer.h"
#include "shell/CommandInterpreter.h"
#include "shell/HubVersion.h"
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"
#include "testing/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;

constexpr int kSubnet = 79;

// Starts the console inside the namespace, so that it listens on its address.
void StartConsole(void* context) {
    auto* started = static_cast<bool*>(context);
    // Logins must use the word "tarvel", which the scripts send; the port actually listened on is
    // read back in SetUp with GetPort.
    CVOPTelnetServer* server = CVOPTelnetServer::Create(HubInterpreter(), 8);
    *started = server != nullptr && server->Start("tarvel", 0);
}

// Decodes the hexadecimal text that the expect scripts print.
std::string FromHex(const std::string& hex) {
    // Reads two hex digits per byte, so "41" gives 'A'; a trailing odd digit is dropped, and a
    // non-hex pair makes std::stoi throw.
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

class RealClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = NetworkNamespaces::WhyUnavailable();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        // Two namespaces: the console runs in namespace 0 and the remote caller in namespace 1.
        m_spaces = std::make_unique<NetworkNamespaces>(2, kSubnet);
        ASSERT_TRUE(m_spaces->IsReady());
        bool started = false;
        ASSERT_TRUE(testing_support::RunInNamespace(m_spaces->Name(0), StartConsole, &started));
        // Checked apart from RunInNamespace's result: that reports the run in the namespace, while
        // this flag reports whether Create and Start both succeeded.
        ASSERT_TRUE(started);
        m_port = std::to_string(CVOPTelnetServer::GetInstance()->GetPort());
        m_serverAddress = "10." + std::to_string(kSubnet) + ".0.1";
    }

    // Every SetUp creates a console, so it is destroyed after every test.
    void TearDown() override { CVOPTelnetServer::Destroy(); }

    // Runs an expect script in namespace `space`; its last line is returned.
    std::string RunExpect(int space, const std::string& script) {
        ChildProcess expect({"expect", "-c", script}, {m_spaces->Name(space), {}});
        std::string last;
        // Reads until expect ends or stays silent for 20 s. Only the last line is kept, because
        // each script prints its verdict last: CAPTURED, DONE, CLOSED or "FAILED step".
        for (;;) {
            const std::string line = expect.ReadLine(20s);
            if (line == ChildProcess::kEnded || line == ChildProcess::kTimedOut)
                break;
            last = line;
        }
        // The fail proc exits with 1, so a failed step shows up here together with the transcript.
        EXPECT_EQ(expect.Finish(5s), 0) << expect.Transcript();
        return last;
    }

    std::string Spawn(const std::string& address) const {
        // The 10 s expect timeout is shorter than RunExpect's 20 s read, so the script's own
        // timeout branches fire first. log_user 0 keeps telnet's traffic off stdout, so only puts
        // lines reach RunExpect.
        return "set timeout 10; log_user 0; spawn telnet " + address + " " + m_port + "\n";
    }

    testing_support::TempRoot m_root;
    std::unique_ptr<NetworkNamespaces> m_spaces;
    std::string m_port;
    std::string m_serverAddress;
};

// What a script prints on failure: the step and what had arrived.
constexpr char kFail[] = "proc fail {step} { puts \"FAILED $step\"; exit 1 }\n";

// The script fails if the login word appears in the buffer after "OK", which would mean the
// password was echoed. The version reply is hex-encoded so that its \r\n survives ReadLine.
TEST_F(RealClientTest, ACallerFromAnotherAddressLogsInAndRunsACommandWithSingleEcho) {
    const std::string script =
        std::string(kFail) + Spawn(m_serverAddress) +
        "expect \"Login: \" {} timeout { fail login } eof { fail login }\n"
        "send \"tarvel\\r\"\n"
        "expect -ex \"OK\\r\\n\\r\\n>\" {} timeout { fail ok } eof { fail ok }\n"
        "if {[string first tarvel $expect_out(buffer)] >= 0} { fail shown }\n"
        "send \"version\\r\"\n"
        "expect -re {TovraHub - [^\\r\\n]*\\r\\n>} {} timeout { fail version } eof { fail version }\n"
        "puts \"CAPTURED [binary encode hex $expect_out(buffer)]\"\n"
        "send \"bye\\r\"\n"
        "expect eof {} timeout { fail bye }\n";
    const std::string last = RunExpect(1, script);
    // A match at position 0 means the line starts with "CAPTURED ", whose 9 characters substr(9)
    // skips.
    ASSERT_EQ(last.rfind("CAPTURED ", 0), 0u) << last;
    // "version" appears exactly once here, so each typed character was echoed a single time.
    EXPECT_EQ(FromHex(last.substr(9)), "version\r\nTovraHub - " + GetHubVersionText() + "\r\n>");
}

TEST_F(RealClientTest, ACallerOnTheLoopbackAddressGetsNoLoginPrompt) {
    const std::string script = std::string(kFail) + Spawn("127.0.0.1") +
                               "expect -ex \"OK\\r\\n\\r\\n>\" {} timeout { fail prompt } eof { fail prompt }\n"
                               "if {[string first Login $expect_out(buffer)] >= 0} { fail asked }\n"
                               "send \"print a b\\r\"\n"
                               "expect -ex \"a b \\r\\n>\" {} timeout { fail print } eof { fail print }\n"
                               "puts DONE\n";
    EXPECT_EQ(RunExpect(0, script), "DONE");
}

TEST_F(RealClientTest, ThreeWrongWordsCloseTheConnection) {
    const std::string script = std::string(kFail) + Spawn(m_serverAddress) +
                               "foreach word {one two three} {\n"
                               "  expect \"Login: \" {} timeout { fail login } eof { fail login }\n"
                               "  send \"$word\\r\"\n"
                               "  expect \"Invalid login!\" {} timeout { fail invalid } eof { fail invalid }\n"
                               "}\n"
                               "expect eof {} \"Login: \" { fail again } timeout { fail open }\n"
                               "puts CLOSED\n";
    // After the third refusal, only eof passes; a fourth "Login: " prompt fails the script as
    // "again".
    EXPECT_EQ(RunExpect(1, script), "CLOSED");
}

}  // namespace
