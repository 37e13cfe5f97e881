// The hub's critical section: a recursive lock that the owning thread may
// enter again, and the scoped lock through which most code takes it.
//
// Threading: any thread may Enter and Leave. Leave by a thread that does not
// own the section does nothing. The constructor is constant, so a CCritSect
// with static storage (the trace lock) is usable during the static
// initialisation of any file and is never torn down before its users.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CCritSect {
public:
    constexpr CCritSect() = default;
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    void Enter();
    void Leave();
    // True when the calling thread holds the section.
    bool IsHeldByCurrentThread() const;

private:
    std::mutex m_mutex;
    std::atomic<uintptr_t> m_owner{0};  // the owning thread's token, 0 when free
    uint32_t m_depth = 0;               // guarded by m_mutex
};

// Holds a CCritSect for its own lifetime.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect* section) : m_section(section) { m_section->Enter(); }
    ~CCritSectLock() { m_section->Leave(); }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect* m_section;
};
