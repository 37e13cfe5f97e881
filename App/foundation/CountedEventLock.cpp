// The counted lock on an event.
#include "foundation/CountedEventLock.h"

#include "foundation/Trace.h"

void CCountedEventLock::EnterShared() {
    CCritSectLock guard(&m_guard);
    // The group's first holder waits for the event while still holding m_guard, so later shared
    // holders queue on the guard until the group owns the event.
    if (++m_count == 1)
        m_event.Wait(platform::kInfinite);
}

void CCountedEventLock::LeaveShared() {
    CCritSectLock guard(&m_guard);
    if (m_count <= 0) {
        TRACE_ASSERT(m_count > 0);
        return;
    }
    if (--m_count == 0)
        m_event.Set();
}

void CCountedEventLock::EnterExclusive() { m_event.Wait(platform::kInfinite); }

void CCountedEventLock::LeaveExclusive() { m_event.Set(); }
