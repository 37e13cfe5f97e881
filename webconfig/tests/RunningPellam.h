// RunningPellam: the pellam program, started by a test on a free loopback port over a folder of
// pages, what the system's socket table says about the connections it holds, and what the system
// counts of its processor time and memory. The test's TempRoot must be in place first: the port is
// set in its registry.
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

    // Whether it came as far as waiting for requests, listening where the socket table shows it.
    bool IsWaiting() const { return m_waiting; }
    std::uint16_t Port() const { return m_port; }
    testing_support::ChildProcess& Process() { return *m_process; }

    // How many connections to its port pellam has accepted (taken from its listen queue, so
    // that they are its own) and not yet closed: those from the client port `from`, or from
    // any port when it is 0.
    int ConnectionsHeld(std::uint16_t from = 0) const;
    // Waits up to `bound` until it holds `count` such connections; false when it does not.
    bool WaitUntilHolding(int count, std::chrono::milliseconds bound, std::uint16_t from = 0) const;

    // The processor time it has used so far, its own and the system's on its behalf.
    std::chrono::milliseconds ProcessorTime() const;
    // The most memory it has held at once so far (its peak resident set), in bytes.
    size_t PeakMemory() const;

private:
    std::uint16_t m_port = 0;
    int m_pid = 0;  // as the socket table tells it, once it listens
    std::unique_ptr<testing_support::ChildProcess> m_process;
    bool m_waiting = false;
};

}  // namespace webconfig_testing
