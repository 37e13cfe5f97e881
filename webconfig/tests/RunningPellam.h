// RunningPellam: the pellam program, started by a test on a free loopback port over a folder of
// pages, and what the system's socket table says about the connections it holds. The test's
// TempRoot must be in place first: the port is set in its registry.
//
// Threading: built, driven and destroyed on one thread.
#pragma once

#include "testing/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace webconfig_testing {

class RunningPellam {
public:
    // Starts pellam over the pages of `root` and waits (bounded) until it waits for requests.
    explicit RunningPellam(const std::string& root);

    // Whether it came as far as waiting for requests.
    bool IsWaiting() const { return m_waiting; }
    std::uint16_t Port() const { return m_port; }
    testing_support::ChildProcess& Process() { return *m_process; }

    // How many connections to its port pellam has accepted (taken from its listen queue, so
    // that they are its own) and not yet closed: those from the client port `from`, or from
    // any port when it is 0.
    int ConnectionsHeld(std::uint16_t from = 0) const;
    // Waits up to `bound` until it holds `count` such connections; false when it does not.
    bool WaitUntilHolding(int count, std::chrono::milliseconds bound, std::uint16_t from = 0) const;

private:
    std::uint16_t m_port = 0;
    std::unique_ptr<testing_support::ChildProcess> m_process;
    bool m_waiting = false;
};

}  // namespace webconfig_testing
