// Two hubs, each an audiopeer process in a network namespace of its own, their Varix devices
// joined by a cable: the link finds the far hub and device, spans carry a connection across, a
// refused span request is answered with empty ends, and the death of one hub gives its channels back on the other.
// Needs root (to build the namespaces) and the audiopeer tool.
#include "testing/ChildProcess.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using testing_support::ChildProcess;
using testing_support::NetworkNamespaces;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kReadBound{20000};
constexpr int kSubnet = 78;
constexpr const char* kHostB = "0x0A4E0001";  // the smaller id: B allocates the spans between them
constexpr const char* kHostA = "0x0A4E0002";
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/audiopeer";

// A data root of its own whose device 0 is cabled to the far address.
class PeerRoot {
public:
    explicit PeerRoot(const std::string& farAddress) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-audiopeer-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
        std::ofstream(m_path / "varix.conf") << "devices 1\ncable 0 9200 " << farAddress << ":9200\n";
    }
    ~PeerRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class Peer : public ChildProcess {
public:
    Peer(const std::string& space, const PeerRoot& root, const char* hostId)
        : ChildProcess(
              {kPeerTool, "--host-id", hostId, "--interval", "500"},
              {.networkNamespace = space,
               .environment = {{"TOVRA_ROOT", root.Path()}, {"TOVRA_REGISTRY", root.Path() + "/registry.db"}}}) {}

    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    // Asks until the answer is `wanted` or the bound passes; the last answer.
    std::string AskUntil(const std::string& command, const std::string& wanted, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string answer = Ask(command);
        while (answer != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            answer = Ask(command);
        }
        return answer;
    }
};

// The time a hub needs to notice that another fell silent, with room for a loaded machine.
constexpr std::chrono::milliseconds kDownBound{10000};

TEST(TwoHubAudioTest, SpansJoinCallAudioAcrossTheCableAndADeadHubsChannelsComeBack) {
    const std::string reason = NetworkNamespaces::WhyUnavailable();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    if (access(kPeerTool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the audiopeer tool has not been built";
    NetworkNamespaces spaces(2, kSubnet);
    ASSERT_TRUE(spaces.IsReady()) << "cannot build the network namespaces";
    PeerRoot rootB("10.78.0.2");
    PeerRoot rootA("10.78.0.1");
    Peer b(spaces.Name(0), rootB, kHostB);
    Peer a(spaces.Name(1), rootA, kHostA);
    ASSERT_EQ(b.ReadLine(), "ready host=0A4E0001 line=1/0") << b.Transcript() << b.Rest();
    ASSERT_EQ(a.ReadLine(), "ready host=0A4E0002 line=1/0") << a.Transcript() << a.Rest();

    // Within 5 s each side's link names the other hub and its device.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(a.AskUntil("link", "link host=0A4E0001 dev=0 state=linked ups=1", 5s),
              "link host=0A4E0001 dev=0 state=linked ups=1");
    EXPECT_EQ(b.AskUntil("link", "link host=0A4E0002 dev=0 state=linked ups=1", 5s),
              "link host=0A4E0002 dev=0 state=linked ups=1");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_EQ(a.AskUntil("known 0x0A4E0001", "known yes", kDownBound), "known yes");
    ASSERT_EQ(b.AskUntil("known 0x0A4E0002", "known yes", kDownBound), "known yes");

    // A joins its line to B's line: B allocates channel 0 of its link and both hubs switch it.
    EXPECT_EQ(a.Ask("connect 0x0A4E0001 1 0"), "connected span=0/0,0/0");
    EXPECT_EQ(b.Ask("xp"), "xp 005-101/0");
    EXPECT_EQ(a.Ask("xp"), "xp 005-101/0");
    EXPECT_EQ(b.Ask("channels"), "channels 0:0A4E0002");

    // Taking the connection down frees the span and both ends.
    EXPECT_EQ(a.Ask("disconnect"), "disconnected");
    EXPECT_EQ(a.Ask("xp"), "xp");
    EXPECT_EQ(b.AskUntil("xp", "xp", 5s), "xp");
    EXPECT_EQ(b.AskUntil("channels", "channels", 5s), "channels");

    // A request that names another hub than its sender is refused, and answered at once with ends
    // of -1 rather than left to the requester's time-out.
    EXPECT_EQ(a.Ask("ends 0x0A4E0001 0x0A4E0009"), "ends -1 -1 -1 -1");
    EXPECT_EQ(b.Ask("channels"), "channels");

    // Thirty spans use every channel of the link; the next request gets none.
    for (int channel = 0; channel < 30; ++channel)
        ASSERT_EQ(a.Ask("alloc 0x0A4E0001"), "span 0/" + std::to_string(channel) + ",0/" + std::to_string(channel));
    EXPECT_EQ(a.Ask("alloc 0x0A4E0001"), "span none");

    // B takes three channels of A's link; when B dies, A reclaims exactly those.
    EXPECT_EQ(b.Ask("alloc 0x0A4E0002"), "span 0/0,0/0");
    EXPECT_EQ(b.Ask("alloc 0x0A4E0002"), "span 0/1,0/1");
    EXPECT_EQ(b.Ask("alloc 0x0A4E0002"), "span 0/2,0/2");
    EXPECT_EQ(a.Ask("channels"), "channels 0:0A4E0001 1:0A4E0001 2:0A4E0001");
    b.Signal(SIGKILL);
    EXPECT_EQ(a.AskUntil("channels", "channels", kDownBound), "channels");
    EXPECT_EQ(a.Ask("reclaims"), "reclaims 3");
    EXPECT_EQ(a.AskUntil("link", "link host=00000000 dev=-1 state=down ups=1", kDownBound),
              "link host=00000000 dev=-1 state=down ups=1");
    EXPECT_EQ(a.Finish(kReadBound), 0) << a.Transcript();
}

}  // namespace
