// A critical section that remembers whether it is held, so that Leave without
// a matching Enter does nothing and destruction releases a forgotten hold.
//
// Threading: any thread may Enter and Leave. The held flag is one flag for
// the whole object, not a count per thread, so each Enter must be followed by
// its Leave before the next Enter.
#pragma once

#include <atomic>

#include "foundation/CritSect.h"

class CCritSec {
public:
    CCritSec() = default;
    // Leaves when still held.
    virtual ~CCritSec();
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Enter();
    // Only when held by the calling thread: clears the flag, then leaves.
    void Leave();
    bool IsHeld() const { return m_held.load(); }

private:
    CCritSect m_section;
    std::atomic<bool> m_held{false};
};

// Holds a CCritSec for its own lifetime, on the stack of the thread that entered it.
class CCritSecLock {
public:
    explicit CCritSecLock(CCritSec& section) : m_section(section) { m_section.Enter(); }
    ~CCritSecLock() { m_section.Leave(); }
    CCritSecLock(const CCritSecLock&) = delete;
    CCritSecLock& operator=(const CCritSecLock&) = delete;

private:
    CCritSec& m_section;
};
