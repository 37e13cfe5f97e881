// Several hubs as one system: corvane processes, each in a network namespace of its own, joined
// by a bridge, their Varix devices cabled to each other. Hub 1 holds the simulated T1 PRI board
// that answers 201 and 202, with one Varix device cabled to each studio hub; each studio hub k
// (2, 3) holds the studio Studiok on 201 and 202 with its producer Prodk and its talent Talk, and
// no board. The rig starts, kills and restarts hubs, runs consoles and the far end in their
// namespaces and reads the crosspoint tables.
#pragma once

#include "tools/corvane/tests/CorvaneRig.h"

#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

inline constexpr const char* kCaller = "5550100";
// How long hubs may take to join: an advertisement interval, a configuration fetch and the binds
// after it, with room for a loaded machine.
inline constexpr std::chrono::seconds kJoinBound{45};

class HubsRig {
public:
    HubsRig(int count, int subnet);
    ~HubsRig();
    bool IsReady() const { return m_pNamespaces != nullptr && m_pNamespaces->IsReady(); }
    int Count() const { return static_cast<int>(m_hubs.size()); }

    // Hub i (0 for hub 1) is started, with the options given besides the rig's; a failure, with the
    // hub's log, when it did not come up.
    void Start(int i, const std::vector<std::string>& options = {});
    // Every hub is started at once, as after a power cut; a failure for each that did not come up.
    void StartAll();
    // The trace modules (besides the error lines and start-up's) that hubs started from now on
    // show, for a test that reads what they say at information level.
    void TraceModules(const std::string& modules) { m_traceModules = modules; }
    // Variables set in hub i's environment when it is started from now on.
    void SetEnvironment(int i, std::map<std::string, std::string> variables) {
        m_environments[static_cast<size_t>(i)] = std::move(variables);
    }
    // Hub i ends at once, as a power cut would; it has ended (and let go of its data root) on the
    // return, as an operator's restart follows the end of the old run.
    void Kill(int i);
    // Hub i stops as an operator stops it (SIGTERM); its exit status, every line it wrote read.
    int Stop(int i);
    // How many lines of its current (or last) run each hub has written so far.
    std::vector<size_t> LinesRead();
    // The error-level lines each hub wrote in its current (or last) run, after "hub k: "; only
    // those after the first `since[i]` lines of hub i when given.
    std::vector<std::string> ErrorLines(const std::vector<size_t>& since = {});
    CorvaneRig& Hub(int i) { return *m_hubs[static_cast<size_t>(i)]; }
    // Every hub's log as far as it has written it, for a failure's message.
    std::string Logs();
    // Reads what the hubs have logged, so that a full pipe never holds up a hub's trace.
    void Drain();

    // Cuts hub i off the network between the hubs (what it sends and what is sent to it is lost),
    // or joins it again; false when that failed.
    bool CutOff(int i, bool cut) { return m_pNamespaces->SetJoined(i, !cut); }
    // Runs the command in hub i's namespace and returns what it printed.
    std::string In(int i, const std::string& command) const;
    std::string Simnet(const std::string& arguments) const;
    // A console on hub `at`'s console service, joined to Studiok as its producer Prodk, runs
    // the commands and prints what it saw.
    std::string Producer(int studioHub, const std::string& commands, int at = -1) const;
    // A logged-in talent console of Studiok on its own hub, reading its commands; null (with the
    // reason in the test's failures) when it could not log in.
    std::unique_ptr<testing_support::ChildProcess> Talent(int studioHub) const;
    // How many of `count` log-ins, one after the other, on hub i's console service failed.
    int FailedLogIns(int i, int count) const;
    // Hub i's crosspoint table of its Varix device.
    std::string Table(int i, int device = 0) const;

    // Rings the number (201 unless given) from the caller; the far end's B-channel, empty when it
    // refused.
    std::string Ring(const std::string& called = "201") const;
    // Waits until the producer of Studiok sees a line in the state; the line, empty when not.
    std::string StudioShows(int studioHub, const std::string& state, std::chrono::seconds bound);
    bool FarEndShows(const std::string& text);

private:
    std::unique_ptr<testing_support::NetworkNamespaces> m_pNamespaces;
    HubPorts m_ports = PickPorts();
    std::vector<std::unique_ptr<CorvaneRig>> m_hubs;
    // A flag of its own for each hub (not std::vector<bool>'s shared words): the hubs are stopped
    // from threads of their own.
    std::deque<bool> m_started;

    std::string m_traceModules;
    std::vector<std::map<std::string, std::string>> m_environments;

    void Configure(int i);
    // Hub i's process is started, without waiting for it to come up.
    void Launch(int i, const std::vector<std::string>& options);
    std::filesystem::path Config(int i) const { return m_hubs[static_cast<size_t>(i)]->Root() / "hub.cfg"; }
};

// Waits until what `read` returns satisfies `wanted`, reading the hubs' logs meanwhile; the last
// thing read.
template <typename Read, typename Wanted>
auto WaitUntil(HubsRig& rig, Read read, Wanted wanted, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto seen = read();
    while (!wanted(seen) && std::chrono::steady_clock::now() < deadline) {
        rig.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seen = read();
    }
    return seen;
}

}  // namespace corvane_test
