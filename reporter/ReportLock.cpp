// The report lock.
#include "reporter/ReportLock.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <ctime>

namespace quibb {

namespace {

// gettid through the system call: async-signal-safe and never cached wrongly.
pid_t CallerThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Sleeps 1 ms between attempts to take the lock.
void PauseBriefly() {
    timespec step{0, 1000000};
    nanosleep(&step, nullptr);
}

}  // namespace

// A thread that already owns the lock only deepens it. compare_exchange_weak can fail spuriously,
// so it is retried in a loop. m_depth is written only after ownership is taken.
void ReportLock::Enter() {
    pid_t self = CallerThread();
    if (m_owner.load(std::memory_order_acquire) == self) {
        ++m_depth;
        return;
    }
    for (;;) {
        // Reset on every pass, because a failed exchange stores the current owner into expected.
        pid_t expected = 0;
        if (m_owner.compare_exchange_weak(expected, self, std::memory_order_acquire))
            break;
        PauseBriefly();
    }
    m_depth = 1;
}

// Calls from a thread that does not own the lock are ignored. Ownership is released only when the
// depth returns to zero.
void ReportLock::Leave() {
    if (!HeldByCaller())
        return;
    if (--m_depth > 0)
        return;
    m_owner.store(0, std::memory_order_release);
}

bool ReportLock::HeldByCaller() const { return m_owner.load(std::memory_order_acquire) == CallerThread(); }

}  // namespace quibb
