// CAllPortsLock: holds, for its lifetime, the lock that every board port shares ("mtxsem"): no
// board event is dispatched and no line operation runs until it is given back. Start-up holds it
// from starting the boards until every channel has its phone line, so that no event of the span
// coming up finds a channel without one.
//
// Threading: one thread takes and gives it back; the lock is recursive for its owner, so the
// ports' own locking on that thread goes through.
#pragma once

#include "foundation/NamedMutex.h"

// The name of the ports' shared lock.
inline constexpr char kPortLockName[] = "mtxsem";

class CAllPortsLock {
public:
    CAllPortsLock() { m_mutex.Lock(); }
    ~CAllPortsLock() { m_mutex.Unlock(); }
    CAllPortsLock(const CAllPortsLock&) = delete;
    CAllPortsLock& operator=(const CAllPortsLock&) = delete;

private:
    CNamedMutex m_mutex{kPortLockName, CNamedMutex::kModeCreate};
};
