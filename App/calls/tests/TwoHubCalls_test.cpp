// Calls between two hubs, each a callpeer process in a network namespace of its own: hub A has
// the phone lines of "100", hub B a studio that shows it. A call ringing on A rings on B's studio
// through the proxies, B's producer answers and holds it, and the far end's clear reaches B;
// B's producer seizes A's line for an outgoing call. Needs root (to build the namespaces).
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;

constexpr std::chrono::milliseconds kReadBound{30000};
constexpr int kSubnet = 88;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/callpeer";

// A callpeer in a namespace, answering each command with one line.
class Hub : public ChildProcess {
public:
    Hub(const std::string& space, const char* hostId, const char* peerId, const char* peerAddress, bool studio)
        : ChildProcess(Arguments(hostId, peerId, peerAddress, studio), {.networkNamespace = space, .environment = {}}) {}

    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    int Finish() { return ChildProcess::Finish(kReadBound); }

private:
    static std::vector<std::string> Arguments(const char* hostId, const char* peerId, const char* peerAddress,
                                              bool studio) {
        std::vector<std::string> arguments{kPeerTool, "--host-id", hostId, "--port", "7002",
                                           "--peer-id", peerId, "--peer-address", peerAddress};
        if (studio)
            arguments.push_back("--studio");
        return arguments;
    }
};

// The index after "ready" at the given place (0 the line manager, 1 the studio).
std::string ReadyIndex(const std::string& ready, int place) {
    std::istringstream words(ready);
    std::string word;
    words >> word;
    for (int i = 0; i <= place; ++i)
        words >> word;
    return word;
}

TEST(TwoHubCallsTest, CallOnOneHubsLineIsHandledByTheOtherHubsStudio) {
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the callpeer tool has not been built";
    NetworkNamespaces spaces(2, kSubnet);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";

    Hub lines(spaces.Name(0), "0x0A580001", "0x0A580002", "10.88.0.2", false);
    Hub studio(spaces.Name(1), "0x0A580002", "0x0A580001", "10.88.0.1", true);
    const std::string linesReady = lines.ReadLine();
    const std::string studioReady = studio.ReadLine();
    ASSERT_EQ(linesReady.rfind("ready", 0), 0u) << lines.Rest();
    ASSERT_EQ(studioReady.rfind("ready", 0), 0u) << studio.Rest();

    // Each hub learns the other's object, as discovery would announce it.
    EXPECT_EQ(studio.Ask("link " + ReadyIndex(linesReady, 0)), "linked");
    EXPECT_EQ(lines.Ask("link " + ReadyIndex(studioReady, 1)), "linked");
    EXPECT_EQ(lines.Ask("update"), "updated");
    EXPECT_EQ(studio.Ask("state 0"), "state 0 0x0100") << "A's free lines reached B's studio";

    // A call on A's line rings on B's studio; B answers it, and A's line is connected.
    EXPECT_EQ(lines.Ask("ring 0"), "ring 0");
    EXPECT_EQ(studio.Ask("state 0"), "state 0 0x0301");
    EXPECT_EQ(studio.Ask("select 0 0"), "state 0 0x0C10");
    EXPECT_EQ(lines.Ask("net 0"), "net 0 6 far") << "connected, held by the far studio";
    EXPECT_EQ(studio.Ask("hold 0"), "state 0 0x0402");
    // The far end clears: B's studio line goes idle.
    EXPECT_EQ(lines.Ask("clear 0"), "cleared");
    EXPECT_EQ(studio.Ask("state 0"), "state 0 0x0100");
    EXPECT_EQ(lines.Ask("net 0"), "net 0 3 none");

    // B's producer seizes one of A's lines for an outgoing call.
    EXPECT_EQ(studio.Ask("select 1 0"), "state 1 0x0C10");
    const std::string first = lines.Ask("net 0");
    const std::string second = lines.Ask("net 1");
    EXPECT_TRUE(first == "net 0 9 far" || second == "net 1 9 far") << first << " / " << second;

    EXPECT_EQ(studio.Finish(), 0);
    EXPECT_EQ(lines.Finish(), 0);
}

}  // namespace
