// The thread that ends the registry store's read lease once it falls due, so
// that a process that stops reading does not keep its read transaction open
// (see RegistryStore): an open read transaction holds back every other
// process's checkpoint and restore.
//
// Threading: one per process, made by the store and never destroyed; its
// thread runs for the life of the process. Arm may be called from any thread.
// The thread looks at the store only while it holds the gate, and only tries
// the store's lock (Arm is called under it), and the store holds its lock and
// then the gate across a fork (HoldForFork, then ReleaseAfterFork in the
// parent and in the child), so the thread is never inside the store as the
// process forks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace platform::registry_detail {

class RegistryLeaseEnder {
public:
    using Clock = std::chrono::steady_clock;
    // Ends the lease when it is due; says when to look again, or nothing
    // while no lease is open (the next Arm wakes the thread).
    using EndIfDue = std::function<std::optional<Clock::time_point>()>;

    explicit RegistryLeaseEnder(EndIfDue endIfDue) : m_endIfDue(std::move(endIfDue)) {}
    RegistryLeaseEnder(const RegistryLeaseEnder&) = delete;
    RegistryLeaseEnder& operator=(const RegistryLeaseEnder&) = delete;

    // Starts the thread; throws std::system_error when no thread can be had.
    void Start();
    // Tells the thread that a lease has begun that falls due at due, unless
    // it is to look before then anyway.
    void Arm(Clock::time_point due);
    void HoldForFork();
    void ReleaseAfterFork();

private:
    void Run();

    EndIfDue m_endIfDue;
    std::mutex m_gate;
    std::condition_variable m_wake;
    bool m_armed = false;  // guarded by m_gate
    // When the thread is to look next (the end of time while no lease is open); guarded by m_gate.
    Clock::time_point m_lookAt = Clock::time_point::max();
};

}  // namespace platform::registry_detail
