// NetworkNamespaces: building and removing the namespaces and their bridge.
#include "testing/NetworkNamespaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace testing_support {

namespace {

// True only when the command's exit status is 0; its output and errors are discarded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Empty when both checks pass. Root is checked first, so without root the ip tool is not probed.
std::string WhyNamespacesCannotBeBuilt() {
    if (geteuid() != 0)
        return "building network namespaces needs root";
    if (!Shell("ip netns list"))
        return "the ip tool with network namespace support is not available";
    return {};
}

// True as root, or when CI is set to anything non-empty.
bool MustRunNamespaceTests() {
    const char* ci = std::getenv("CI");
    return geteuid() == 0 || (ci != nullptr && *ci != '\0');
}

}  // namespace

// Each name and link is recorded before its commands run, so the destructor removes whatever was
// partly built. The first failing command sets m_bReady false and ends the loop. The bridge and
// every name carry the process id.
NetworkNamespaces::NetworkNamespaces(int count, int subnet) : m_nSubnet(subnet) {
    const std::string id = std::to_string(getpid());
    m_bridge = "tvnb" + id;
    m_bReady = Shell("ip link add " + m_bridge + " type bridge") && Shell("ip link set " + m_bridge + " up");
    for (int i = 0; i < count && m_bReady; ++i) {
        const std::string name = "tovra-test-" + id + "-" + std::to_string(i);
        const std::string link = "tvn" + id + "x" + std::to_string(i);
        const std::string inside = link + "p";
        const std::string in = "ip netns exec " + name + " ";
        m_names.push_back(name);
        m_links.push_back(link);
        const std::string address = "10." + std::to_string(subnet) + ".0." + std::to_string(i + 1) + "/24";
        m_bReady = Shell("ip netns add " + name) && Shell("ip link add " + link + " type veth peer name " + inside) &&
                   Shell("ip link set " + inside + " netns " + name) &&
                   Shell("ip link set " + link + " master " + m_bridge) && Shell("ip link set " + link + " up") &&
                   Shell(in + "ip link set lo up") && Shell(in + "ip addr add " + address + " dev " + inside) &&
                   Shell(in + "ip link set " + inside + " up") && Shell(in + "ip route add default dev " + inside);
    }
}

// Failures are ignored, so this also removes what a partial build left. Deleting one end of a veth
// pair deletes its peer as well.
NetworkNamespaces::~NetworkNamespaces() {
    for (const std::string& name : m_names)
        Shell("ip netns del " + name);
    for (const std::string& link : m_links)
        Shell("ip link del " + link);
    Shell("ip link del " + m_bridge);
}

// For example, subnet 5 and i = 2 give 0x0A050003, that is 10.5.0.3. The namespace count is not
// checked here.
uint32_t NetworkNamespaces::Address(int i) const {
    return (10u << 24) | (static_cast<uint32_t>(m_nSubnet) << 16) | static_cast<uint32_t>(i + 1);
}

// Only the bridge-side end is switched, so the namespace's own interface keeps its address and
// route while its traffic is lost.
bool NetworkNamespaces::SetJoined(int i, bool joined) {
    return Shell("ip link set " + m_links[static_cast<size_t>(i)] + (joined ? " up" : " down"));
}

std::string NetworkNamespaces::WhyUnavailable() {
    const std::string why = WhyNamespacesCannotBeBuilt();
    if (why.empty() || !MustRunNamespaceTests())
        return why;
    // The missing capability becomes a non-fatal failure of the calling test, and the empty answer
    // keeps that test from skipping.
    ADD_FAILURE() << why << ": as root or under CI the tests that need network namespaces run, they are not skipped";
    return {};
}

// setns changes only the calling thread's namespace, so the work runs on a thread of its own and
// the caller stays where it was. The join makes `entered` safe to read and lets `context` live on
// the caller's stack. The file opened is the one that `ip netns add` creates under /var/run/netns.
bool RunInNamespace(const std::string& name, void (*work)(void* context), void* context) {
    bool entered = false;
    std::thread worker([&] {
        const int handle = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return;
        entered = setns(handle, CLONE_NEWNET) == 0;
        close(handle);
        if (entered)
            work(context);
    });
    worker.join();
    return entered;
}

}  // namespace testing_support
