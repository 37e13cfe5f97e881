// OwnNetwork: entering the namespace and laying out its links.
#include "testing/OwnNetwork.h"

#include "platform/NetworkNamespace.h"
#include "testing/NetworkNamespaces.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

// The ip commands run after the namespace is entered, so they configure the new namespace, which
// the processes started by system inherit. A missing capability under root or CI is already
// reported as a failure by WhyUnavailable. tvown1 gets no address; it only gives the default route
// a link that is up.
std::string EnterOwnNetwork() {
    const std::string why = NetworkNamespaces::WhyUnavailable();
    if (!why.empty())
        return why;
    const std::string refused = platform::EnterNewNetworkNamespace();
    if (!refused.empty())
        return refused;
    const bool laidOut = Shell("ip link set lo up") && Shell("ip link add tvown0 type veth peer name tvown1") &&
                         Shell("ip addr add 10.254.0.1/24 dev tvown0") && Shell("ip link set tvown1 up") &&
                         Shell("ip link set tvown0 up") && Shell("ip route add default dev tvown0");
    return laidOut ? std::string() : "the links of the network namespace cannot be laid out";
}

void OwnNetworkEnvironment::SetUp() {
    const std::string why = EnterOwnNetwork();
    // The program then runs its tests in the machine's own network.
    if (!why.empty())
        std::fprintf(stderr, "The tests run in this machine's own network: %s\n", why.c_str());
}

}  // namespace testing_support
