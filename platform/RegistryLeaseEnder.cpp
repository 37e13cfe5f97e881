// The thread that ends the registry store's read lease once it falls due.
#include "platform/RegistryLeaseEnder.h"

#include "platform/Thread.h"
#include "platform/ThreadStart.h"

namespace platform::registry_detail {

// The thread is detached and never joined; the header says the ender is never destroyed, so the
// captured this stays valid for the life of the process.
void RegistryLeaseEnder::Start() {
    StartThread([this] {
        static_cast<void>(SetCurrentThreadName("registry lease"));
        Run();
    }).detach();
}

void RegistryLeaseEnder::Arm(Clock::time_point due) {
    std::lock_guard gate(m_gate);
    // The thread already looks at or before due, so no wake is needed; while no lease is open
    // m_lookAt is the end of time, so any due arms it.
    if (m_lookAt <= due)
        return;
    m_armed = true;
    m_wake.notify_one();
}

void RegistryLeaseEnder::HoldForFork() { m_gate.lock(); }

void RegistryLeaseEnder::ReleaseAfterFork() { m_gate.unlock(); }

void RegistryLeaseEnder::Run() {
    std::unique_lock gate(m_gate);
    for (;;) {
        // Cleared under the gate before asking the store, so only an Arm made after this look ends
        // the wait; the predicate also absorbs spurious wakeups.
        m_armed = false;
        m_lookAt = m_endIfDue().value_or(Clock::time_point::max());
        if (m_lookAt == Clock::time_point::max())
            m_wake.wait(gate, [this] { return m_armed; });
        else
            m_wake.wait_until(gate, m_lookAt, [this] { return m_armed; });
    }
}

}  // namespace platform::registry_detail
