// Calls between two hubs, each a callpeer process in a network namespace of its own: hub A has
// the phone lines of "100", hub B a studio that shows it. A call ringing on A rings on B's studio
// through the proxies, B's producer answers and holds it, and the far end's clear reaches B;
// B's producer seizes A's line for an outgoing call. With their audio layers (Varix devices cabled
// to each other), B's talent puts A's call on air at a hybrid: the audio crosses the cable on a
// span that both hubs switch, and the far end's clear frees it on both. Needs root (to build the
// namespaces).
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;
using testing_support::TempRoot;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kReadBound{30000};
// How long a hub may take to switch what the other asked for, with room for a loaded machine.
constexpr std::chrono::milliseconds kSwitchBound{15000};
constexpr int kSubnet = 88;
constexpr int kAudioSubnet = 89;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/callpeer";

// A callpeer in a namespace, answering each command with one line.
class Hub : public ChildProcess {
public:
    Hub(const std::string& space, const char* hostId, const char* peerId, const char* peerAddress, bool studio)
        : ChildProcess(Arguments(hostId, peerId, peerAddress, studio, false),
                       {.networkNamespace = space, .environment = {}}) {}
    // A hub that runs its audio layer over the data root's Varix devices.
    Hub(const std::string& space, const char* hostId, const char* peerId, const char* peerAddress, bool studio,
        const TempRoot& root)
        : ChildProcess(Arguments(hostId, peerId, peerAddress, studio, true),
                       {.networkNamespace = space,
                        .environment = {{"TOVRA_ROOT", root.Path().string()},
                                        {"TOVRA_REGISTRY", root.Registry().string()},
                                        {"TOVRA_EVENTLOG", root.EventLog().string()}}}) {}

    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    // Asks until the answer is `wanted` or the bound passes; the last answer.
    std::string AskUntil(const std::string& command, const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kSwitchBound;
        std::string answer = Ask(command);
        while (answer != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            answer = Ask(command);
        }
        return answer;
    }
    int Finish() { return ChildProcess::Finish(kReadBound); }

private:
    static std::vector<std::string> Arguments(const char* hostId, const char* peerId, const char* peerAddress,
                                              bool studio, bool audio) {
        std::vector<std::string> arguments{kPeerTool, "--host-id",      hostId,      "--port",      "7002", "--peer-id",
                                           peerId,    "--peer-address", peerAddress, "--peer-port", "7002"};
        if (studio)
            arguments.push_back("--studio");
        if (audio)
            arguments.push_back("--audio");
        return arguments;
    }
};

// Cables device 0 of the data root's Varix devices to the far hub's.
void CableTo(const TempRoot& root, const std::string& farAddress) {
    std::ofstream(root.Path() / "varix.conf") << "devices 1\ncable 0 9200 " << farAddress << ":9200\n";
}

// The index after "ready" at the given place (0 the line manager, 1 the studio, 2 the remote
// connection manager).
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
    EXPECT_EQ(studio.AskUntil("state 0", "state 0 0x0100"), "state 0 0x0100") << "A's free lines reached B's studio";
    // A's questions reach B's studio through its proxy and come back answered: its name, its
    // numbers, its directors as B's own studio sees them: has a device, is a producer (the test's
    // directors all call themselves "producer"; index 5 is out of range), its password, columns and hybrids; an attach
    // without a device is refused.
    EXPECT_EQ(lines.Ask("ask"),
              "studio 'far studio' numbers 2 001 busy directors 2 'producer' 11 'producer' 10 '' 00 "
              "password 01 active 1 hybrids 0 attach refused");

    // What A does reaches B's studio through B's application thread a little after A's command
    // returns, so B's line state is asked for until it shows (bounded).
    // A call on A's line rings on B's studio; B answers it, and A's line is connected.
    EXPECT_EQ(lines.Ask("ring 0"), "ring 0");
    EXPECT_EQ(studio.AskUntil("state 0", "state 0 0x0301"), "state 0 0x0301");
    EXPECT_EQ(studio.Ask("select 0 0"), "state 0 0x0C10");
    EXPECT_EQ(lines.Ask("net 0"), "net 0 6 far") << "connected, held by the far studio";
    EXPECT_EQ(studio.Ask("hold 0"), "state 0 0x0402");
    // The far end clears: B's studio line goes idle.
    EXPECT_EQ(lines.Ask("clear 0"), "cleared");
    EXPECT_EQ(studio.AskUntil("state 0", "state 0 0x0100"), "state 0 0x0100");
    EXPECT_EQ(lines.Ask("net 0"), "net 0 3 none");

    // B's producer seizes one of A's lines for an outgoing call.
    EXPECT_EQ(studio.Ask("select 1 0"), "state 1 0x0C10");
    const std::string first = lines.Ask("net 0");
    const std::string second = lines.Ask("net 1");
    EXPECT_TRUE(first == "net 0 9 far" || second == "net 1 9 far") << first << " / " << second;

    EXPECT_EQ(studio.Finish(), 0);
    EXPECT_EQ(lines.Finish(), 0);
}

TEST(TwoHubCallsTest, StudioPutsTheOtherHubsCallOnAirAndItsAudioCrossesTheCable) {
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the callpeer tool has not been built";
    NetworkNamespaces spaces(2, kAudioSubnet);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";
    // A has the smaller id: it hands out the spans of the link between the two hubs.
    TempRoot rootA;
    TempRoot rootB;
    CableTo(rootA, "10.89.0.2");
    CableTo(rootB, "10.89.0.1");
    Hub lines(spaces.Name(0), "0x0A590001", "0x0A590002", "10.89.0.2", false, rootA);
    Hub studio(spaces.Name(1), "0x0A590002", "0x0A590001", "10.89.0.1", true, rootB);
    const std::string linesReady = lines.ReadLine();
    const std::string studioReady = studio.ReadLine();
    ASSERT_EQ(linesReady.rfind("ready", 0), 0u) << lines.Rest();
    ASSERT_EQ(studioReady.rfind("ready", 0), 0u) << studio.Rest();

    EXPECT_EQ(studio.Ask("link " + ReadyIndex(linesReady, 0)), "linked");
    EXPECT_EQ(lines.Ask("link " + ReadyIndex(studioReady, 1)), "linked");
    EXPECT_EQ(studio.Ask("linkaudio " + ReadyIndex(linesReady, 2)), "linked");
    EXPECT_EQ(lines.Ask("linkaudio " + ReadyIndex(studioReady, 2)), "linked");
    ASSERT_EQ(lines.AskUntil("linked", "linked yes"), "linked yes") << "the cable's link came up at A";
    ASSERT_EQ(studio.AskUntil("linked", "linked yes"), "linked yes") << "the cable's link came up at B";
    EXPECT_EQ(lines.Ask("update"), "updated");
    EXPECT_EQ(studio.Ask("xp"), "xp");

    // A call on A's line rings at B; B's talent puts it on air at hybrid 0 and A answers it.
    EXPECT_EQ(lines.Ask("ring 0"), "ring 0");
    EXPECT_EQ(studio.AskUntil("state 0", "state 0 0x0301"), "state 0 0x0301");
    EXPECT_EQ(studio.Ask("air 0 0"), "state 0 0x0808");
    EXPECT_EQ(lines.Ask("net 0"), "net 0 6 far");
    EXPECT_EQ(studio.Ask("xp"), "xp") << "the call's audio waits for A's B-channel";
    // Once A's line has its B-channel, B joins its hybrid (timeslot 5) to A's line (timeslot 5)
    // over channel 0 of the cable, which A hands out; both hubs switch it.
    EXPECT_EQ(lines.Ask("bavail 0"), "bavail 0");
    EXPECT_EQ(lines.AskUntil("channels", "channels 0:0A590002"), "channels 0:0A590002");
    EXPECT_EQ(studio.AskUntil("xp", "xp 005-101/0"), "xp 005-101/0");
    EXPECT_EQ(lines.AskUntil("xp", "xp 005-101/0"), "xp 005-101/0");

    // The far end clears: B's studio line goes idle, the span is freed and neither hub switches it.
    EXPECT_EQ(lines.Ask("clear 0"), "cleared");
    EXPECT_EQ(studio.AskUntil("state 0", "state 0 0x0100"), "state 0 0x0100");
    EXPECT_EQ(studio.AskUntil("xp", "xp"), "xp");
    EXPECT_EQ(lines.AskUntil("xp", "xp"), "xp");
    EXPECT_EQ(lines.AskUntil("channels", "channels"), "channels");

    EXPECT_EQ(studio.Finish(), 0);
    EXPECT_EQ(lines.Finish(), 0);
}

}  // namespace
