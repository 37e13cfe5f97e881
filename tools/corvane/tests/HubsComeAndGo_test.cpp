// Two hubs that come and go: two corvane processes, each in a network namespace of its own. Hub 1
// holds the simulated T1 PRI board that answers 201; hub 2 holds Studio2 on 201 with its producer
// Prod2, and no board. Each hub is killed (SIGKILL) and started again on its data root while the
// other runs: the other learns the new run at its first advertisement, a ring to 201 is offered to
// Studio2 once hub 1 has bound it, every console log-in on hub 2 right after a restart is read
// from the storage it can reach, and hub 2 keeps nothing of hub 1's previous run.
#include "tools/corvane/tests/CorvaneRig.h"

#include "TelnetServer/tests/ConsoleClient.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>

namespace {

using namespace corvane_test;
using Clock = std::chrono::steady_clock;

constexpr int kSubnet = 98;
constexpr const char* kCaller = "5550123";
// Log-ins on each of two consoles after hub 1 has bound Studio2 again, besides those before.
constexpr int kLogInsAfterJoin = 5;
// The line a hub writes when a console's log-in could not read its user.
const std::vector<std::string> kJoinFaults = {"Unable to read user info"};

// The log-ins on a console service: how many, and the answers that were not "ok".
struct LogIns {
    int count = 0;
    std::vector<std::string> failed;
};

struct ConsoleAsk {
    uint16_t port = 0;
    std::string command;
    std::string answer;
};

// Runs one command on the operator console of the hub in the namespace (entered by the caller).
void AskConsole(void* context) {
    auto* ask = static_cast<ConsoleAsk*>(context);
    ConsoleClient console(ask->port);
    if (!console.IsConnected() || !console.WaitFor("\r\n>"))
        return;
    (void)console.Take();
    if (console.Send(ask->command + "\r") && console.WaitFor("\r\n>", std::chrono::seconds(30)))
        ask->answer = console.Take();
}

long Seconds10(Clock::duration took) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100);
}

class HubsComeAndGoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testing_support::NetworkNamespaces::WhyUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        m_pNamespaces = std::make_unique<testing_support::NetworkNamespaces>(2, kSubnet);
        ASSERT_TRUE(m_pNamespaces->IsReady());
        for (CorvaneRig& hub : m_hubs)
            hub.Seed();
        WriteFile(m_hubs[1].Root() / "simboards.conf", "# no boards\n");
        m_hubs[1].SetSetting("BOARD0", "BoardEnable", "dword", "0");
        m_hubs[1].SetSetting("", "HostID", "dword", "2");
        WriteFile(Config(0), "H,1\nB,7000\nA,8100\nN\n");
        WriteFile(Config(1), "H,2\nB,7000\nA,8100\nS,Studio2,x,1,{S201}\nD,Desk2,Studio2,,Prod2,P\nN\n");
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (m_bStarted[i]) {
                EXPECT_EQ(0, m_hubs[i].Terminate()) << m_hubs[i].Transcript();
            }
        }
    }

    // Neither hub's run so far wrote that a log-in could not read its user.
    void ExpectNoJoinFaults() {
        for (int i = 0; i < 2; ++i) {
            for (const std::string& fault : kJoinFaults)
                EXPECT_FALSE(m_hubs[i].Saw(fault)) << "hub " << i + 1 << ": " << fault << "\n"
                                                   << m_hubs[i].Transcript();
        }
    }

    std::filesystem::path Config(int i) const { return m_hubs[i].Root() / "hub.cfg"; }

    // Starts hub i (after a SIGKILL of its previous run when it runs, once that run has ended, as
    // an operator's restart follows the end of the old run) and waits for its start-up.
    void Start(int i) {
        if (m_bStarted[i]) {
            ASSERT_TRUE(m_hubs[i].Hub().Kill(kStartBound)) << "hub " << i + 1 << " did not end";
        }
        testing_support::ChildSetup setup;
        setup.networkNamespace = m_pNamespaces->Name(i);
        // Hub 1's lines from here on tell whether it binds Studio2 anew (a restarted hub 1 starts
        // a transcript of its own, in which the bind may come before its start-up ends).
        m_bindLinesFrom = i == 0 ? 0 : m_hubs[0].LinesRead();
        m_started[i] = Clock::now();
        m_hubs[i].Start(Config(i), {"--trace", "48,18"}, setup);
        m_bStarted[i] = true;
        ASSERT_TRUE(m_hubs[i].WaitUntilStarted()) << m_hubs[i].Transcript();
    }

    std::string In(int i, const std::string& command) const {
        return Output("ip netns exec " + m_pNamespaces->Name(i) + " " + command);
    }

    // How long after hub i's start hub 1's line manager had bound Studio2 (a restarted hub's run
    // is bound anew), so that a ring to 201 is offered to it; -1 when it did not within the bound.
    long StudioBoundAfter(int i) {
        if (!m_hubs[0]
                 .WaitForAllOf({"CLineManager::DoBind [2,studio,", "Studio Bind Time Out"}, kStartBound,
                               m_bindLinesFrom)
                 .empty())
            return -1;
        return Seconds10(Clock::now() - m_started[i]);
    }

    // One ring to 201 on hub 1's board: Studio2's producer sees it ring.
    void RingReachesStudio2() {
        const std::string rung = In(0, kBin + "/simnet --control " + std::to_string(m_hubs[0].Ports().control) +
                                           " ring --port 0 --called 201 --calling " + kCaller);
        ASSERT_EQ(rung.rfind("ok", 0), 0u) << rung;
        const std::string seen = In(1,
                                    kBin + "/apcli --port " + std::to_string(m_hubs[1].Ports().ap) +
                                        " connect demo demo \"join Studio2\" \"producer Prod2\" update \"watch 5 0\"");
        EXPECT_TRUE(std::regex_search(seen, std::regex(std::string("state=RINGING caller=") + kCaller)))
            << seen << m_hubs[0].Transcript() << m_hubs[1].Transcript();
        const std::string bchan = std::regex_replace(rung, std::regex(R"(^.*bchan=(\d+).*\n?$)"), "$1");
        In(0, kBin + "/simnet --control " + std::to_string(m_hubs[0].Ports().control) + " clear --port 0 --bchan " +
                  bchan);
    }

    // Log-ins on hub 2's console, one after the other on each of two consoles at once (as many as
    // the hub checks passwords at once), from a restart until hub 1 has bound Studio2 again
    // (`joined`) and kLogInsAfterJoin more on each: every log-in of the time the hubs join.
    LogIns LogInWhileJoining(const std::atomic<bool>& joined) {
        const std::string apcli = kBin + "/apcli --port " + std::to_string(m_hubs[1].Ports().ap) +
                                  " connect demo demo < /dev/null";
        const auto console = [&] {
            LogIns record;
            for (int after = 0; after < kLogInsAfterJoin; ++record.count) {
                after += joined ? 1 : 0;
                const std::string answer = In(1, apcli);
                if (answer.rfind("ok", 0) != 0)
                    record.failed.push_back(answer);
            }
            return record;
        };
        std::future<LogIns> other = std::async(std::launch::async, console);
        LogIns record = console();
        const LogIns second = other.get();
        record.count += second.count;
        record.failed.insert(record.failed.end(), second.failed.begin(), second.failed.end());
        return record;
    }

    // Hub i restarts while hub 2's consoles log in; how long after the start hub 1 had bound
    // Studio2 (see StudioBoundAfter), with every log-in of that time answered.
    long RestartWhileLoggingIn(int i) {
        Start(i);
        std::atomic<bool> joined{false};
        std::future<LogIns> logIns = std::async(std::launch::async,
                                                [this, &joined] { return LogInWhileJoining(joined); });
        const long bound = StudioBoundAfter(i);
        joined = true;
        const LogIns record = logIns.get();
        EXPECT_EQ(record.failed, std::vector<std::string>{}) << "of " << record.count << " log-ins";
        m_nLogIns += record.count;
        return bound;
    }

    std::string Console(int i, const std::string& command) {
        ConsoleAsk ask{m_hubs[i].Ports().telnet, command, {}};
        EXPECT_TRUE(testing_support::RunInNamespace(m_pNamespaces->Name(i), &AskConsole, &ask));
        return ask.answer;
    }

    std::unique_ptr<testing_support::NetworkNamespaces> m_pNamespaces;
    HubPorts m_ports = PickPorts();
    CorvaneRig m_hubs[2] = {CorvaneRig(m_ports), CorvaneRig(m_ports)};
    bool m_bStarted[2] = {false, false};
    size_t m_bindLinesFrom = 0;  // the first line of hub 1's transcript that StudioBoundAfter reads
    int m_nLogIns = 0;           // log-ins on hub 2's console around the restarts
    Clock::time_point m_started[2];
};

TEST_F(HubsComeAndGoTest, ARestartedHubIsLearnedAtOnceAndItsConsolesLogInEveryTime) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    ASSERT_NO_FATAL_FAILURE(Start(1));
    const long joined = StudioBoundAfter(1);
    ASSERT_GE(joined, 0) << m_hubs[0].Transcript();
    RingReachesStudio2();
    ExpectNoJoinFaults();

    // The studio's hub restarts: its consoles log in at once, and hub 1 binds its studio again.
    const long rejoined = RestartWhileLoggingIn(1);
    ASSERT_GE(rejoined, 0) << m_hubs[0].Transcript();
    RingReachesStudio2();
    ExpectNoJoinFaults();

    // The board's hub restarts: hub 2's consoles log in at once, and once hub 1 has bound Studio2
    // again, hub 2 holds none of the lines of hub 1's previous run.
    const long boardRejoined = RestartWhileLoggingIn(0);
    ASSERT_GE(boardRejoined, 0) << m_hubs[0].Transcript();
    RingReachesStudio2();
    const std::string objects = Console(1, "ref_dump");
    EXPECT_NE(objects.find("CRefCount Object Dump"), std::string::npos) << objects;
    EXPECT_NE(objects.find("(1,OT_PHONE_LINE,"), std::string::npos) << "hub 1's lines are bound\n" << objects;
    EXPECT_EQ(objects.find("(1,OT_PHONE_LINE,-1,"), std::string::npos) << "a line of hub 1's previous run is held\n"
                                                                       << objects;

    std::printf(
        "[ times ] Studio2 bound by hub 1 %ld.%ld s after hub 2's start, %ld.%ld s after its restart, "
        "%ld.%ld s after hub 1's restart; %d log-ins on hub 2 around the restarts\n",
        joined / 10, joined % 10, rejoined / 10, rejoined % 10, boardRejoined / 10, boardRejoined % 10, m_nLogIns);
}

}  // namespace
