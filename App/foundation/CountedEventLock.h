// A lock that a group of shared holders takes together against exclusive
// holders, built on an auto-reset event (signalled = free) and a guard over
// the count of shared holders. It guards the global object directory.
//
// The first shared holder takes the event for the group and the last one
// gives it back, so a shared hold may end on another thread than the one
// that began it. Later shared holders enter at once while the group holds
// the event, even while an exclusive holder waits; a steady stream of shared
// holders therefore keeps an exclusive holder waiting. Neither side is
// re-entrant: an exclusive holder that asks again waits for ever.
//
// Threading: any thread may take and give back either side; the owner
// destroys the lock only when nobody holds or waits for it.
#pragma once

#include <cstdint>

#include "foundation/CritSect.h"
#include "platform/Event.h"

class CCountedEventLock {
public:
    CCountedEventLock() = default;
    virtual ~CCountedEventLock() = default;
    CCountedEventLock(const CCountedEventLock&) = delete;
    CCountedEventLock& operator=(const CCountedEventLock&) = delete;

    void EnterShared();
    void LeaveShared();
    void EnterExclusive();
    void LeaveExclusive();

private:
    // Free while set; auto-reset, so each give-back admits one waiter.
    platform::Event m_event{platform::EventReset::kAuto, true};
    // Taken by shared holders around the count; the group's first holder
    // keeps it while it waits for the event, so later ones queue here.
    CCritSect m_guard;
    int32_t m_count = 0;  // shared holders; guarded by m_guard
};
