// HubsRig: the hubs' data roots, configurations and cables, and what runs in their namespaces.
#include "tools/corvane/tests/HubsRig.h"

#include "platform/Socket.h"
#include "testing/FileText.h"

#include <regex>

namespace corvane_test {

namespace {

// Hub 1's device k - 1 listens on kCablePort + k - 1, so with three hubs its two devices use 9100
// and 9101, while each studio hub's one device listens on kCablePort itself.
constexpr uint16_t kCablePort = 9100;

// One cable line of a varix.conf; for example, Cable(1, 9101, far, 9100) gives "cable 1 9101
// far:9100" and a newline.
std::string Cable(int device, uint16_t localPort, const std::string& far, uint16_t farPort) {
    return "cable " + std::to_string(device) + " " + std::to_string(localPort) + " " + far + ":" +
           std::to_string(farPort) + "\n";
}

// The configuration of studio hub i, which names its hub number, studio, producer and talent after
// k = i + 1: for i = 1 the text names Studio2, Prod2 and Tal2.
std::string StudioConfig(int i) {
    const std::string k = std::to_string(i + 1);
    return "H," + k + "\nB,7000\nA,8100\nS,Studio" + k + ",x,1,{S201,S202}\nD,Desk2,Studio" + k + ",,Prod" + k +
           ",P\nD,Desk3,Studio" + k + ",,Tal" + k + ",T\nN\n";
}

}  // namespace

// m_started and m_environments are sized to count even when the namespaces are unavailable, but
// m_hubs stays empty then, so Count() is 0 and IsReady() is false.
HubsRig::HubsRig(int count, int subnet)
    : m_started(static_cast<size_t>(count), false), m_environments(static_cast<size_t>(count)) {
    if (!testing_support::NetworkNamespaces::WhyUnavailable().empty())
        return;
    m_pNamespaces = std::make_unique<testing_support::NetworkNamespaces>(count, subnet);
    for (int i = 0; i < count; ++i)
        m_hubs.push_back(std::make_unique<CorvaneRig>(m_ports));
    // Configuring stops at the first hub if the namespaces did not come up, because Configure
    // needs their addresses.
    for (int i = 0; i < count && IsReady(); ++i)
        Configure(i);
}

HubsRig::~HubsRig() {
    // Only hubs still flagged as started are terminated, so a hub already killed or stopped is not
    // ended twice; each must exit with status 0.
    for (int i = 0; i < Count(); ++i) {
        if (m_started[static_cast<size_t>(i)]) {
            EXPECT_EQ(0, Hub(i).Terminate()) << Hub(i).Transcript();
        }
    }
}

// Hub 1's device k - 1 is cabled to studio hub k's device 0.
void HubsRig::Configure(int i) {
    CorvaneRig& hub = Hub(i);
    hub.Seed();
    if (i == 0) {
        // With Count() = 3 this writes "devices 2", a cable from device 0 on 9100 to hub 2's
        // address on 9100, and a cable from device 1 on 9101 to hub 3's address on 9100.
        std::string varix = "devices " + std::to_string(Count() - 1) + "\n";
        for (int k = 1; k < Count(); ++k)
            varix += Cable(k - 1, static_cast<uint16_t>(kCablePort + k - 1),
                           platform::DottedAddress(m_pNamespaces->Address(k)), kCablePort);
        WriteFile(hub.Root() / "varix.conf", varix);
        WriteFile(Config(i), "H,1\nB,7000\nA,8100\nN\n");
        return;
    }
    // Studio hub i's device 0 listens on kCablePort and points at hub 1 on kCablePort + i - 1,
    // which is the local port of hub 1's device i - 1, so the two ends of each cable match.
    WriteFile(hub.Root() / "varix.conf",
              "devices 1\n" + Cable(0, kCablePort, platform::DottedAddress(m_pNamespaces->Address(0)),
                                    static_cast<uint16_t>(kCablePort + i - 1)));
    WriteFile(hub.Root() / "simboards.conf", "# no boards\n");
    hub.SetSetting("BOARD0", "BoardEnable", "dword", "0");
    // The registry's host id is the hub's, whatever its configuration file says.
    hub.SetSetting("", "HostID", "dword", std::to_string(i + 1));
    WriteFile(Config(i), StudioConfig(i));
}

void HubsRig::Launch(int i, const std::vector<std::string>& options) {
    testing_support::ChildSetup setup;
    setup.networkNamespace = m_pNamespaces->Name(i);
    // The environment and trace modules are read at launch, so TraceModules and SetEnvironment
    // affect only hubs launched after them.
    setup.environment = m_environments[static_cast<size_t>(i)];
    std::vector<std::string> extra = options;
    if (!m_traceModules.empty()) {
        extra.push_back("--trace");
        extra.push_back(m_traceModules);
    }
    Hub(i).Start(Config(i), extra, setup);
    // The flag is set before anyone waits for the hub, so the destructor terminates a hub that was
    // launched but never came up.
    m_started[static_cast<size_t>(i)] = true;
}

void HubsRig::Start(int i, const std::vector<std::string>& options) {
    Launch(i, options);
    // ASSERT_TRUE returns only from Start, not from the calling test, so the test goes on after
    // this failure.
    ASSERT_TRUE(Hub(i).WaitUntilStarted()) << Hub(i).Transcript();
}

void HubsRig::StartAll() {
    // Every hub is launched before any is waited for, so all of them start together rather than
    // one after another.
    for (int i = 0; i < Count(); ++i)
        Launch(i, {});
    for (int i = 0; i < Count(); ++i)
        EXPECT_TRUE(Hub(i).WaitUntilStarted()) << "hub " << i + 1 << "\n" << Hub(i).Transcript();
}

void HubsRig::Kill(int i) {
    EXPECT_TRUE(Hub(i).Hub().Kill(kStartBound)) << "hub " << i + 1 << " did not end";
    // The flag is cleared even when the kill failed, so the destructor does not try to terminate
    // this hub again.
    m_started[static_cast<size_t>(i)] = false;
}

int HubsRig::Stop(int i) {
    m_started[static_cast<size_t>(i)] = false;
    return Hub(i).Stop();
}

std::vector<size_t> HubsRig::LinesRead() {
    // Draining first makes the counts include output that is still waiting in the pipes.
    Drain();
    std::vector<size_t> read;
    for (int i = 0; i < Count(); ++i)
        read.push_back(Hub(i).LinesRead());
    return read;
}

std::vector<std::string> HubsRig::ErrorLines(const std::vector<size_t>& since) {
    Drain();
    std::vector<std::string> errors;
    for (size_t i = 0; i < m_hubs.size(); ++i) {
        // A hub with no entry in `since` (for example, when it is empty) reports all of its error
        // lines.
        for (const std::string& line : m_hubs[i]->ErrorLines(i < since.size() ? since[i] : 0))
            errors.push_back("hub " + std::to_string(i + 1) + ": " + line);
    }
    return errors;
}

std::string HubsRig::Logs() {
    std::string logs;
    for (int i = 0; i < Count(); ++i) {
        if (m_started[static_cast<size_t>(i)]) {
            // Each read waits up to 100 ms, and the loop ends at the first reply that begins with
            // "<".
            while (Hub(i).Hub().ReadLine(std::chrono::milliseconds(100)).rfind("<", 0) != 0) {
            }
        }
        // A stopped hub's transcript holds what it wrote up to its end.
        const std::string transcript = Hub(i).Transcript();
        if (!transcript.empty())
            logs += "hub " + std::to_string(i + 1) + ":\n" + transcript;
    }
    return logs;
}

void HubsRig::Drain() {
    // A read needs a moment to look at the pipe: with no time at all it takes only what was
    // read already.
    constexpr std::chrono::milliseconds kLook{10};
    for (int i = 0; i < Count(); ++i) {
        if (m_started[static_cast<size_t>(i)]) {
            // The loop ends at the first reply that begins with "<", so whatever each started hub
            // has already written is consumed and nothing waits for it.
            while (Hub(i).Hub().ReadLine(kLook).rfind("<", 0) != 0) {
            }
        }
    }
}

std::string HubsRig::In(int i, const std::string& command) const {
    return Output("ip netns exec " + m_pNamespaces->Name(i) + " " + command);
}

std::string HubsRig::Simnet(const std::string& arguments) const {
    // The far end always runs in hub 1's namespace, where the board is, and reaches it on the
    // rig's control port.
    return In(0, kBin + "/simnet --control " + std::to_string(m_ports.control) + " " + arguments);
}

std::string HubsRig::Producer(int studioHub, const std::string& commands, int at) const {
    const std::string k = std::to_string(studioHub + 1);
    // With at left at -1 the console runs on the studio's own hub; for studioHub 1 it joins
    // Studio2 as Prod2.
    return In(at < 0 ? studioHub : at, kBin + "/apcli --port " + std::to_string(m_ports.ap) +
                                           " connect demo demo \"join Studio" + k + "\" \"producer Prod" + k + "\" " +
                                           commands);
}

std::unique_ptr<testing_support::ChildProcess> HubsRig::Talent(int studioHub) const {
    testing_support::ChildSetup inHub;
    inHub.networkNamespace = m_pNamespaces->Name(studioHub);
    auto talent = std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{kBin + "/apcli", "--port", std::to_string(m_ports.ap), "connect", "demo", "demo"},
        inHub);
    // Login succeeds only if the first line containing "Connect" starts with "ok"; otherwise the
    // child is dropped and null is returned.
    const std::string connected = talent->WaitForLine(
        [](const std::string& line) { return line.find("Connect") != std::string::npos; }, kStartBound);
    if (connected.rfind("ok", 0) == 0)
        return talent;
    ADD_FAILURE() << "the talent console could not log in: " << talent->Transcript();
    return nullptr;
}

int HubsRig::FailedLogIns(int i, int count) const {
    const std::string apcli = kBin + "/apcli --port " + std::to_string(m_ports.ap) + " connect demo demo";
    const std::string seen = In(
        i, "sh -c 'for n in $(seq " + std::to_string(count) + "); do " + apcli + " || echo FAILED; done'");
    int failed = 0;
    // The search resumes one character past each match, so every FAILED mark is counted once.
    for (size_t at = seen.find("FAILED"); at != std::string::npos; at = seen.find("FAILED", at + 1))
        ++failed;
    return failed;
}

std::string HubsRig::Table(int i, int device) const {
    // Device 0's table is the file varix0.crosspoints in hub i's data root.
    return testing_support::ReadFileText(m_hubs[static_cast<size_t>(i)]->Root() /
                                         ("varix" + std::to_string(device) + ".crosspoints"));
}

std::string HubsRig::Ring(const std::string& called) const {
    const std::string rung = Simnet("ring --port 0 --called " + called + " --calling " + kCaller);
    // A refusal, which is any reply not starting with "ok", gives an empty string.
    if (rung.rfind("ok", 0) != 0)
        return {};
    // For a one-line reply such as "ok ... bchan=5", only the digits "5" are kept; a reply with no
    // bchan= field is returned unchanged.
    return std::regex_replace(rung, std::regex(R"(^.*bchan=(\d+).*\n?$)"), "$1");
}

std::string HubsRig::StudioShows(int studioHub, const std::string& state, std::chrono::seconds bound) {
    // `state` is inserted into the pattern as it is, so it must not contain regex metacharacters.
    const std::regex shown("line=(\\d+) state=" + state + " ");
    std::smatch found;
    const std::string seen = WaitUntil(
        *this, [&] { return Producer(studioHub, "update \"watch 1 0\""); },
        [&](const std::string& s) { return std::regex_search(s, found, shown); }, bound);
    // `found` points into a string that WaitUntil has since overwritten, so the search is run
    // again on the returned copy.
    return std::regex_search(seen, found, shown) ? found[1].str() : std::string();
}

bool HubsRig::FarEndShows(const std::string& text) {
    // Polls the far end's status until the text appears or kStartBound runs out.
    const std::string seen = WaitUntil(
        *this, [this] { return Simnet("status"); },
        [&text](const std::string& s) { return s.find(text) != std::string::npos; }, kStartBound);
    return seen.find(text) != std::string::npos;
}

}  // namespace corvane_test
