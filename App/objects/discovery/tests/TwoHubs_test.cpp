// Two hubs, each a process in a network namespace of its own, joined by a bridge: one serves an
// echo studio, the other makes requests to it through the services; when the first stops, the
// second marks it mostly dead and fails later requests at once. Needs root (to build the
// namespaces) and the objectpeer tool.
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;

constexpr std::chrono::milliseconds kReadBound{60000};
constexpr int kSubnet = 77;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/objectpeer";

// An objectpeer process in a namespace, answering each command with one line.
class Peer : public ChildProcess {
public:
    Peer(const std::string& space, const char* hostId, const char* port, const char* peerId, const char* peerAddress)
        : ChildProcess({kPeerTool, "--host-id", hostId, "--port", port, "--peer-id", peerId, "--peer-address",
                        peerAddress, "--peer-port", "7003"},
                       {.networkNamespace = space, .environment = {}}) {}

    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    int Finish() { return ChildProcess::Finish(kReadBound); }
};

// The number after "ms=" in a probe answer.
long ProbeMilliseconds(const std::string& answer) {
    const size_t at = answer.find("ms=");
    return at == std::string::npos ? -1 : std::strtol(answer.c_str() + at + 3, nullptr, 10);
}

TEST(TwoHubsTest, RequestsCrossBetweenHubsUntilTheServingHubStops) {
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the objectpeer tool has not been built";
    NetworkNamespaces spaces(2, kSubnet);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";

    Peer server(spaces.Name(0), "0x0A4D0001", "7003", "0x0A4D0002", "10.77.0.2");
    Peer client(spaces.Name(1), "0x0A4D0002", "7003", "0x0A4D0001", "10.77.0.1");
    ASSERT_EQ(server.ReadLine(), "ready") << server.Rest();
    ASSERT_EQ(client.ReadLine(), "ready") << client.Rest();

    EXPECT_EQ(client.Ask("run 1000"), "ran 1000 0");
    EXPECT_EQ(server.Ask("run 10"), "ran 10 0");
    EXPECT_EQ(server.Ask("stats"), "stats served=1000 refused=0");

    // A hub the server does not know is not served, though it reaches the service.
    {
        Peer stranger(spaces.Name(1), "0x0A4D0003", "7004", "0x0A4D0001", "10.77.0.1");
        ASSERT_EQ(stranger.ReadLine(), "ready") << stranger.Rest();
        EXPECT_EQ(stranger.Ask("run 1"), "ran 0 1");
        EXPECT_EQ(stranger.Finish(), 0);
    }
    EXPECT_EQ(server.Ask("stats"), "stats served=1000 refused=1");

    EXPECT_EQ(server.Finish(), 0);
    const std::string first = client.Ask("probe");
    EXPECT_EQ(first.rfind("probe fail dead=1", 0), 0u) << first;
    const std::string second = client.Ask("probe");
    EXPECT_EQ(second.rfind("probe fail dead=1", 0), 0u) << second;
    EXPECT_LT(ProbeMilliseconds(second), 100) << "a mostly dead host is refused without sending";
    EXPECT_EQ(client.Finish(), 0);
    EXPECT_EQ(client.ReadLine(), "stats served=10 refused=0");
}

}  // namespace
