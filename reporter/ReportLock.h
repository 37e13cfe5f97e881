// The report lock: serialises reports across threads, recursive for the thread
// that holds it, and usable inside a signal handler.
//
// Threading: any thread may Enter and Leave; a thread that waits sleeps in
// short steps until the holder leaves. There is no allocation and no mutex
// that an interrupted thread could be holding.
#pragma once

#include <sys/types.h>
#include <atomic>

namespace quibb {

class ReportLock {
public:
    void Enter();
    void Leave();
    bool HeldByCaller() const;

private:
    std::atomic<pid_t> m_owner{0};
    int m_depth = 0;  // guarded by ownership of the lock
};

// Holds the lock for a scope.
class ReportLockScope {
public:
    explicit ReportLockScope(ReportLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~ReportLockScope() { m_lock.Leave(); }
    ReportLockScope(const ReportLockScope&) = delete;
    ReportLockScope& operator=(const ReportLockScope&) = delete;

private:
    ReportLock& m_lock;
};

}  // namespace quibb
