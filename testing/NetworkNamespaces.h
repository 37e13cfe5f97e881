// NetworkNamespaces: network namespaces joined by one bridge, for tests that run several hubs on
// one machine. Namespace i (from 0) gets the address 10.<subnet>.0.<i + 1>/24 on a veth pair whose
// other end is on the bridge, the loopback device up and a default route, so that broadcasts
// reach the others. Names carry the process id, so parallel runs do not meet; everything is
// removed again on destruction. Needs root and the ip tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class NetworkNamespaces {
public:
    NetworkNamespaces(int count, int subnet);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    bool IsReady() const { return m_bReady; }
    const std::string& Name(int i) const { return m_names[static_cast<size_t>(i)]; }
    // The address of namespace i in host order.
    uint32_t Address(int i) const;
    // Takes namespace i off the bridge, so that what it sends and what is sent to it is lost, or
    // joins it again; false when the ip tool failed.
    bool SetJoined(int i, bool joined);

    // Why the tests that need namespaces are skipped here, or empty when they run. Namespaces
    // need root and the ip tool. As root, and under CI (the environment variable CI set, as CI
    // runs the tests as root), the tests must run: there a missing capability is reported as a
    // failure of the calling test and the answer is empty, so that the test goes on to build its
    // namespaces and fails instead of being skipped.
    static std::string WhyUnavailable();

private:
    std::vector<std::string> m_names;
    std::string m_bridge;
    std::vector<std::string> m_links;
    int m_nSubnet;
    bool m_bReady = false;
};

// Runs `work` on a thread that has entered the namespace; sockets it opens stay in that
// namespace. False when the namespace cannot be entered.
bool RunInNamespace(const std::string& name, void (*work)(void* context), void* context);

}  // namespace testing_support
