// Several hubs, each an objhub process in a network namespace of its own on one bridge: they find
// each other by their advertisements and fetch each other's configuration; a hub that stops is
// declared down and its proxies go, and it is fetched again when it comes back; a hub that
// restarts is recognised as restarted. Needs root to build the namespaces.
#include "HubProcess.h"

#include "testing/NetworkNamespaces.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using objhub_test::HubProcess;
using testing_support::NetworkNamespaces;

// What every objhub publishes: its line manager, two studios, two phone lines and its storage
// manager.
constexpr const char* kPublished = "objects=2.1,3.1,3.2,4.1,4.2,7.1";
constexpr auto kStartBound = 10s;
// The first advertisement leaves within 1 s plus one interval (at most 4.5 s).
constexpr auto kDiscoveryBound = 8s;
// Three of the listener's intervals and half a second of silence, plus one interval until the
// check runs and some slack.
constexpr auto kDownBound = 25s;
constexpr auto kBackBound = 10s;

std::string HostText(uint32_t hostId) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", hostId);
    return text;
}

std::string UpLine(uint32_t hostId, const std::string& name) {
    return "up host=" + HostText(hostId) + " name=" + name + " " + kPublished;
}

class Hubs {
public:
    Hubs(int count, int subnet) : m_spaces(count, subnet) {}

    bool IsReady() const { return m_spaces.IsReady(); }
    static uint32_t HostId(int i) { return 0x0A520001 + static_cast<uint32_t>(i); }
    static std::string Name(int i) { return "hub" + std::string(1, static_cast<char>('A' + i)); }

    // Starts hub i with a data root of its own; false when it does not report ready.
    bool Start(int i, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {
            "--host-id", std::to_string(HostId(i)), "--root", (m_root.Path() / Name(i)).string(), "--name", Name(i)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        if (m_hubs.size() <= static_cast<size_t>(i))
            m_hubs.resize(static_cast<size_t>(i) + 1);
        m_hubs[static_cast<size_t>(i)] = std::make_unique<HubProcess>(m_spaces.Name(i), arguments);
        return !Hub(i).WaitForLineStartingWith("ready host=", kStartBound).empty();
    }
    HubProcess& Hub(int i) { return *m_hubs[static_cast<size_t>(i)]; }

private:
    testing_support::TempRoot m_root;
    NetworkNamespaces m_spaces;
    std::vector<std::unique_ptr<HubProcess>> m_hubs;
};

bool Skip(std::string& reason) {
    reason = NetworkNamespaces::WhyUnavailable();
    if (reason.empty() && access(objhub_test::ObjhubProgram().c_str(), X_OK) != 0)
        reason = "the objhub program has not been built";
    return !reason.empty();
}

TEST(MultiHubTest, HubsFindEachOtherAndNoticeAStoppedHubGoAndComeBack) {
    std::string reason;
    if (Skip(reason))
        GTEST_SKIP() << reason;
    Hubs hubs(3, 82);
    ASSERT_TRUE(hubs.IsReady()) << "cannot build the network namespaces";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(hubs.Start(i)) << Hubs::Name(i) << " did not start";

    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> expected;
        for (int other = 0; other < 3; ++other) {
            if (other != i)
                expected.push_back(UpLine(Hubs::HostId(other), Hubs::Name(other)));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + kDiscoveryBound -
                                                                                std::chrono::steady_clock::now());
        EXPECT_TRUE(hubs.Hub(i).WaitForAll(expected, 0, left).empty())
            << Hubs::Name(i) << " did not learn of the others:\n"
            << hubs.Hub(i).Transcript();
    }
    EXPECT_EQ(hubs.Hub(0).List(kStartBound),
              (std::vector<std::string>{"host " + UpLine(Hubs::HostId(1), "hubB").substr(3),
                                        "host " + UpLine(Hubs::HostId(2), "hubC").substr(3)}));

    const std::string down = "down host=" + HostText(Hubs::HostId(2));
    hubs.Hub(2).Signal(SIGSTOP);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(hubs.Hub(i).WaitForLineStartingWith(down, kDownBound), down) << hubs.Hub(i).Transcript();
    // Its name and proxies are gone.
    EXPECT_EQ(hubs.Hub(0).List(kStartBound),
              std::vector<std::string>{"host " + UpLine(Hubs::HostId(1), "hubB").substr(3)});

    hubs.Hub(2).Signal(SIGCONT);
    const std::string back = UpLine(Hubs::HostId(2), "hubC");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(hubs.Hub(i).WaitForLineStartingWith(back, kBackBound), back) << hubs.Hub(i).Transcript();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hubs.Hub(i).Terminate(kStartBound), 0) << Hubs::Name(i);
}

TEST(MultiHubTest, AHubThatRestartsIsRecognisedAsRestarted) {
    std::string reason;
    if (Skip(reason))
        GTEST_SKIP() << reason;
    Hubs hubs(2, 83);
    ASSERT_TRUE(hubs.IsReady()) << "cannot build the network namespaces";
    ASSERT_TRUE(hubs.Start(0, {"--trace", "1"}));
    ASSERT_TRUE(hubs.Start(1));
    const std::string up = UpLine(Hubs::HostId(1), "hubB");
    ASSERT_EQ(hubs.Hub(0).WaitForLineStartingWith(up, kDiscoveryBound), up) << hubs.Hub(0).Transcript();

    // Restarted at once after its first advertisement, the hub sends the same sequence number
    // again.
    ASSERT_EQ(hubs.Hub(1).Terminate(kStartBound), 0);
    ASSERT_TRUE(hubs.Start(1));
    const std::string restart = hubs.Hub(0).WaitForLine(
        [](const std::string& line) { return line.find("Detected host reboot!") != std::string::npos; },
        kDiscoveryBound);
    EXPECT_NE(restart.find("(host=10.82.0.2)"), std::string::npos) << hubs.Hub(0).Transcript();
    const std::string down = "down host=" + HostText(Hubs::HostId(1));
    EXPECT_EQ(hubs.Hub(0).WaitForLineStartingWith(down, 1s), down);
    EXPECT_EQ(hubs.Hub(0).WaitForLineStartingWith(up, kBackBound), up);

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(hubs.Hub(i).Terminate(kStartBound), 0) << Hubs::Name(i);
}

}  // namespace
