// Two hubs, each a dirpeer process in a network namespace of its own: a producer director on hub
// A drives the director device of hub B through a device proxy. The director takes its name from
// the far device (request 4000), its route (4001), and every change of its studio's lines and
// indicators arrives on B as the device request with its fields; requests whose fields do not fit
// a console are refused there. Needs root (to build the namespaces) and the dirpeer tool.
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;

constexpr std::chrono::milliseconds kReadBound{20000};
constexpr int kSubnet = 79;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/dirpeer";

class Peer : public ChildProcess {
public:
    Peer(const std::string& space, const char* hostId, const char* peerId, const char* peerAddress)
        : ChildProcess(
              {kPeerTool, "--host-id", hostId, "--port", "7006", "--peer-id", peerId, "--peer-address", peerAddress},
              {.networkNamespace = space, .environment = {}}) {}

    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    int Finish() { return ChildProcess::Finish(kReadBound); }

    // The device requests received, gathered until there are as many as expected or the bound
    // passes: one-way requests arrive a little after the command that caused them.
    std::string Requests(size_t expected) {
        std::string all;
        size_t count = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (count < expected && std::chrono::steady_clock::now() < deadline) {
            const std::string answer = Ask("requests");
            const std::string some = answer.size() > 9 ? answer.substr(9) : "";
            if (!some.empty()) {
                all += (all.empty() ? "" : "; ") + some;
                count = 1;
                for (size_t at = all.find("; "); at != std::string::npos; at = all.find("; ", at + 2))
                    ++count;
            }
            if (count < expected)
                std::this_thread::sleep_for(20ms);
        }
        return all;
    }
};

TEST(TwoHubDirectorTest, ADirectorDrivesTheDeviceOfAnotherHubThroughItsProxy) {
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the dirpeer tool has not been built";
    NetworkNamespaces spaces(2, kSubnet);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";
    Peer b(spaces.Name(0), "0x0A4F0001", "0x0A4F0002", "10.79.0.2");
    Peer a(spaces.Name(1), "0x0A4F0002", "0x0A4F0001", "10.79.0.1");
    ASSERT_EQ(b.ReadLine(), "ready") << b.Rest();
    ASSERT_EQ(a.ReadLine(), "ready") << a.Rest();

    // The director is named after the far device, asked for once.
    ASSERT_EQ(a.Ask("attach"), "attached peer desk");
    EXPECT_EQ(b.Requests(1), "4000");
    EXPECT_EQ(a.Ask("route"), "route 0A4F0001/5/7");
    EXPECT_EQ(b.Requests(1), "4001");

    // A ringing line: the caller id, then the state with line, column, state code and time.
    EXPECT_EQ(a.Ask("line 2 0x0301"), "ok");
    EXPECT_EQ(b.Requests(2), "4014 CLID=\"\" LINE=2 *; 4012 LINE=2 COL_=0 STAT=769 TIME=0 *");
    EXPECT_EQ(a.Ask("handset 1"), "ok");
    EXPECT_EQ(b.Requests(1), "4010 ON__=1 *");
    EXPECT_EQ(a.Ask("show Evening Morning"), "ok");
    EXPECT_EQ(b.Requests(1), "4020 OLD_=\"Morning\" NEW_=\"Evening\" *");
    EXPECT_EQ(a.Ask("key 163"), "ok");
    EXPECT_EQ(b.Requests(1), "4018 KEY_=-93 *");
    EXPECT_EQ(a.Ask("text 4 -1 hello"), "ok");
    EXPECT_EQ(b.Requests(1), "4021 TTYP=4 TEXT=\"hello\" LINE=-1 *");

    // Fields that do not fit a console arrive but are refused.
    EXPECT_EQ(a.Ask("text 4 30 hello"), "ok");
    EXPECT_EQ(b.Requests(1), "4021 TTYP=4 TEXT=\"hello\" LINE=30");

    EXPECT_EQ(a.Finish(), 0) << a.Transcript();
    EXPECT_EQ(b.Finish(), 0) << b.Transcript();
}

}  // namespace
