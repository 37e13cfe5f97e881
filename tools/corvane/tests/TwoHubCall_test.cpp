// Two hubs as one system: two corvane processes, each in a network namespace of its own, the two
// joined by veth pairs, their Varix devices cabled to each other. Hub 1 holds the simulated T1 PRI
// board that answers 201 and 202; hub 2 holds the studio Studio2 on 201 with its producer Prod2
// and its talent Tal2. A ring on hub 1's board to 201 rings on hub 2's producer console, is
// screened, readied, aired by hub 2's talent console (both hubs' crosspoint tables join the call
// across the cable) and dropped (both tables as they were before the call). The hubs join in
// either order of start, and again after hub 2 is killed and started anew; hub 2's studio also
// places a call on hub 1's lines, which the far end sees with the dialled digits.
#include "tools/corvane/tests/CorvaneRig.h"

#include "testing/FileText.h"
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <regex>
#include <thread>

namespace {

using namespace corvane_test;

constexpr int kSubnet = 96;
constexpr uint16_t kCablePort = 9100;
constexpr const char* kCaller = "5550100";
// How long the hubs may take to join: an advertisement interval, a configuration fetch and the
// binds after it, with room for a loaded machine.
constexpr std::chrono::seconds kJoinBound{45};

std::string Dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class TwoHubCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testing_support::NetworkNamespaces::WhyUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        m_pNamespaces = std::make_unique<testing_support::NetworkNamespaces>(2, kSubnet);
        ASSERT_TRUE(m_pNamespaces->IsReady());
        for (int i = 0; i < 2; ++i) {
            CorvaneRig& hub = m_hubs[i];
            hub.Seed();
            const std::string other = Dotted(m_pNamespaces->Address(1 - i));
            WriteFile(hub.Root() / "varix.conf", "devices 1\ncable 0 " + std::to_string(kCablePort) + " " + other +
                                                     ":" + std::to_string(kCablePort) + "\n");
        }
        // Hub 2 has no board: its studio's lines are hub 1's.
        WriteFile(m_hubs[1].Root() / "simboards.conf", "# no boards\n");
        m_hubs[1].SetSetting("BOARD0", "BoardEnable", "dword", "0");
        // The registry's host id is the hub's, whatever its configuration file says.
        m_hubs[1].SetSetting("", "HostID", "dword", "2");
        WriteFile(Config(0), "H,1\nB,7000\nA,8100\nN\n");
        WriteFile(Config(1),
                  "H,2\nB,7000\nA,8100\nS,Studio2,x,1,{S201}\nD,Desk2,Studio2,,Prod2,P\nD,Desk3,Studio2,,Tal2,T\nN\n");
    }

    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (m_bStarted[i]) {
                EXPECT_EQ(0, m_hubs[i].Terminate()) << m_hubs[i].Transcript();
            }
        }
    }

    // Both hubs' logs as far as they have written them, for a failure's message.
    std::string Logs() {
        std::string logs;
        for (CorvaneRig& hub : m_hubs) {
            while (hub.Hub().ReadLine(std::chrono::milliseconds(100)).rfind("<", 0) != 0) {
            }
            logs += hub.Transcript();
        }
        return logs;
    }

    std::filesystem::path Config(int i) const { return m_hubs[i].Root() / "hub.cfg"; }

    void Start(int i) {
        testing_support::ChildSetup setup;
        setup.networkNamespace = m_pNamespaces->Name(i);
        m_hubs[i].Start(Config(i), {}, setup);
        m_bStarted[i] = true;
        ASSERT_TRUE(m_hubs[i].WaitUntilStarted()) << m_hubs[i].Transcript();
    }

    // Ends hub 2 at once, as a power cut would, and starts it again on the same data root.
    void KillAndRestartHub2() {
        m_hubs[1].Hub().Signal(SIGKILL);
        Start(1);
    }

    // Runs the command in hub i's namespace and returns what it printed.
    std::string In(int i, const std::string& command) const {
        return Output("ip netns exec " + m_pNamespaces->Name(i) + " " + command);
    }
    std::string Simnet(const std::string& arguments) const {
        return In(0, kBin + "/simnet --control " + std::to_string(m_hubs[0].Ports().control) + " " + arguments);
    }
    // A console of hub 2 as its producer Prod2 runs the commands and prints what it saw.
    // The console's log-in reads the user from the first storage manager the directory names,
    // here hub 1's; once in a while it comes back 1002 ("Unable to read user info from storage
    // manager!"), and the person logs in again.
    std::string Producer(const std::string& commands) const {
        std::string seen;
        for (int attempt = 0; attempt < 5; ++attempt) {
            seen = In(1, kBin + "/apcli --port " + std::to_string(m_hubs[1].Ports().ap) +
                             " connect demo demo \"join Studio2\" \"producer Prod2\" " + commands);
            if (seen.find("error 1002 Connect") == std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return seen;
    }
    // A talent console of hub 2 that has logged in, reading its commands; null when none could.
    std::unique_ptr<testing_support::ChildProcess> Talent() const {
        testing_support::ChildSetup inHub2;
        inHub2.networkNamespace = m_pNamespaces->Name(1);
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto talent = std::make_unique<testing_support::ChildProcess>(
                std::vector<std::string>{kBin + "/apcli", "--port", std::to_string(m_hubs[1].Ports().ap), "connect",
                                         "demo", "demo"},
                inHub2);
            const std::string connected = talent->WaitForLine(
                [](const std::string& line) { return line.find("Connect") != std::string::npos; }, kStartBound);
            if (connected.rfind("ok", 0) == 0)
                return talent;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return nullptr;
    }
    std::string Table(int i) const { return testing_support::ReadFileText(m_hubs[i].Root() / "varix0.crosspoints"); }

    // Reads what the hubs have logged, so that a full pipe never holds up a hub's trace.
    void Drain() {
        for (int i = 0; i < 2; ++i) {
            if (m_bStarted[i]) {
                while (m_hubs[i].Hub().ReadLine(std::chrono::milliseconds(0)).rfind("<", 0) != 0) {
                }
            }
        }
    }

    // Waits until what `read` returns satisfies `wanted`; the last thing read.
    template <typename Read, typename Wanted>
    std::string WaitUntil(Read read, Wanted wanted, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string seen = read();
        while (!wanted(seen) && std::chrono::steady_clock::now() < deadline) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = read();
        }
        return seen;
    }
    bool FarEndShows(const std::string& text) {
        const std::string seen = WaitUntil([this] { return Simnet("status"); },
                                           [&text](const std::string& s) { return s.find(text) != std::string::npos; },
                                           kStartBound);
        return seen.find(text) != std::string::npos;
    }

    // Rings 201 on hub 1's board until hub 2's producer sees the call ring on a line of Studio2:
    // a ring before the hubs have joined finds no studio and is refused. The studio line, or
    // empty when the hubs did not join within the bound.
    std::string RingUntilStudio2Rings() {
        const auto deadline = std::chrono::steady_clock::now() + kJoinBound;
        const std::regex ringing(std::string("line=(\\d+) state=RINGING caller=") + kCaller + " ");
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string rung = Simnet(std::string("ring --port 0 --called 201 --calling ") + kCaller);
            if (rung.rfind("ok", 0) != 0)
                return {};
            const std::string bchan = std::regex_replace(rung, std::regex(R"(^.*bchan=(\d+).*\n?$)"), "$1");
            std::smatch found;
            const std::string seen = WaitUntil(
                [this] { return Producer("update \"watch 1 0\""); },
                [&](const std::string& s) { return std::regex_search(s, found, ringing); }, std::chrono::seconds(3));
            if (std::regex_search(seen, found, ringing))
                return found[1];
            if (Simnet("status").find("bchan " + bchan + ": idle") == std::string::npos)
                Simnet("clear --port 0 --bchan " + bchan);
        }
        return {};
    }

    // One call from hub 1's board through to air on hub 2 and dropped; both hubs' crosspoint
    // tables once the call's crosspoints are gone.
    std::array<std::string, 2> RunCallAcrossTheHubs() {
        const std::array<std::string, 2> before = {Table(0), Table(1)};
        const std::string line = RingUntilStudio2Rings();
        if (line.empty()) {
            ADD_FAILURE() << "the ring never reached Studio2\n" << Logs();
            return {};
        }
        EXPECT_TRUE(FarEndShows("incoming-alerting called=201")) << Simnet("status");

        const std::string answered = Producer(Quoted("line " + line + " 0") + " \"watch 1 0\"");
        EXPECT_NE(std::string::npos, answered.find("line=" + line + " state=SPEAKER")) << answered;
        EXPECT_TRUE(FarEndShows("incoming-connected")) << Simnet("status") << m_hubs[0].Transcript();
        const std::string held = Producer("\"hold -1\" \"watch 1 0\"");
        EXPECT_NE(std::string::npos, held.find("line=" + line + " state=READY_NEXT")) << held << Logs();

        const std::unique_ptr<testing_support::ChildProcess> console = Talent();
        if (!console) {
            ADD_FAILURE() << "no talent console could log in\n" << Logs();
            return {};
        }
        testing_support::ChildProcess& talent = *console;
        EXPECT_TRUE(talent.Send("join Studio2") && talent.Send("talent") && talent.Send("line " + line + " 0"));
        EXPECT_TRUE(ConsoleSees(talent, line, "ON_AIR")) << talent.Transcript() << m_hubs[1].Transcript();
        // On air, each hub's device joins the call to the cable: hub 1 the B-channel's timeslot to a
        // span, hub 2 the span to its hybrid; no crosspoint is left unswitched.
        std::array<std::string, 2> onAir;
        for (int i = 0; i < 2; ++i) {
            onAir[i] = WaitUntil([this, i] { return Table(i); }, [&](const std::string& s) { return s != before[i]; },
                                 kStartBound);
            EXPECT_NE(before[i], onAir[i]) << "hub " << i + 1;
            EXPECT_EQ(std::string::npos, onAir[i].find("fff")) << "hub " << i + 1 << ": " << onAir[i];
        }
        EXPECT_TRUE(talent.Send("drop 0"));
        EXPECT_TRUE(ConsoleSees(talent, line, "IDLE")) << talent.Transcript();
        talent.CloseInput();
        EXPECT_EQ(0, talent.Finish(kStartBound)) << talent.Transcript();
        EXPECT_TRUE(FarEndShows("bchan 1: idle")) << Simnet("status");
        std::array<std::string, 2> after;
        for (int i = 0; i < 2; ++i) {
            WaitUntil([this, i] { return Table(i); }, [&](const std::string& s) { return s != onAir[i]; }, kStartBound);
            // The audio thread makes the last changes a little after the consoles are told.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            after[i] = Table(i);
        }
        return after;
    }

    std::unique_ptr<testing_support::NetworkNamespaces> m_pNamespaces;
    // The hubs find each other on one advertisement port, each in its own namespace.
    HubPorts m_ports = PickPorts();
    CorvaneRig m_hubs[2] = {CorvaneRig(m_ports), CorvaneRig(m_ports)};
    bool m_bStarted[2] = {false, false};
};

TEST_F(TwoHubCallTest, ACallOnOneHubIsAiredOnTheOtherAndAgainAfterTheOtherIsKilledAndRestarted) {
    Start(0);
    Start(1);
    // The first ring across the cable sets up the studio hub's ringing sound on a span, which
    // stays, as a hub's own ringing sound does from start-up: after it, every call leaves both
    // tables as the first left them.
    const std::array<std::string, 2> idle = RunCallAcrossTheHubs();
    const std::array<std::string, 2> again = RunCallAcrossTheHubs();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(idle[i], again[i]) << "hub " << i + 1 << "'s idle table after a second call";
    KillAndRestartHub2();
    RunCallAcrossTheHubs();
}

TEST_F(TwoHubCallTest, TheHubsJoinWhenTheStudiosHubStartsFirst) {
    Start(1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Start(0);
    RunCallAcrossTheHubs();
}

TEST_F(TwoHubCallTest, AStudioPlacesACallOnTheOtherHubsLines) {
    Start(0);
    Start(1);
    // A press of an idle line of Studio2 takes one of hub 1's lines once the hubs have joined
    // (before, the line is not yet usable, or it finds no line and stays idle: press again); the
    // digits dialled then reach the far end.
    const auto idle = [](const std::string& s) {
        return s.find("line=0 state=") == std::string::npos || s.find("line=0 state=IDLE") != std::string::npos ||
               s.find("line=0 state=INVALID") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + kJoinBound;
    std::string seen;
    do {
        Producer("\"line 0 0\"");
        seen = WaitUntil([this] { return Producer("update \"watch 1 0\""); },
                         [&idle](const std::string& s) { return !idle(s); }, std::chrono::seconds(3));
    } while (idle(seen) && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(idle(seen)) << seen << Logs();
    Producer("\"dial 5551234\"");
    EXPECT_TRUE(FarEndShows("outgoing-alerting called=5551234")) << Simnet("status") << Logs();
    // The producer drops the call it placed (a press that comes before the line settles is
    // pressed again, as a person would).
    const std::string cleared = WaitUntil(
        [this] {
            Producer("\"drop 0\"");
            return Simnet("status");
        },
        [](const std::string& s) { return s.find("bchan 1: idle") != std::string::npos; }, kStartBound);
    EXPECT_NE(std::string::npos, cleared.find("bchan 1: idle")) << cleared << Logs();
}

}  // namespace
