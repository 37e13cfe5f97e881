// CObjDirReadLock and CObjDirWriteLock: the scoped shared and exclusive holds on the global
// object directory, through which every use of the directory goes.
//
// Threading: many threads may hold the shared lock at once; the exclusive lock waits until the
// last shared holder has left. The lock is not re-entrant: a thread that holds either guard must
// not take another, nor call anything that does (CNetObj::SendRequest, GetObjectRef).
#pragma once

#include "objects/directory/GlobalObjDirectory.h"

// Both guards take the directory through its singleton pointer without creating it; without a
// directory they hold nothing and IsValid is false.
class CObjDirReadLock {
public:
    CObjDirReadLock();
    ~CObjDirReadLock();
    CObjDirReadLock(const CObjDirReadLock&) = delete;
    CObjDirReadLock& operator=(const CObjDirReadLock&) = delete;

    bool IsValid() const { return m_pDirectory != nullptr; }
    // The lookups; valid while the guard lives.
    const CGlobalObjDirectory* operator->() const { return m_pDirectory; }
    const CGlobalObjDirectory& operator*() const { return *m_pDirectory; }

private:
    CGlobalObjDirectory* m_pDirectory;
};

class CObjDirWriteLock {
public:
    CObjDirWriteLock();
    ~CObjDirWriteLock();
    CObjDirWriteLock(const CObjDirWriteLock&) = delete;
    CObjDirWriteLock& operator=(const CObjDirWriteLock&) = delete;

    bool IsValid() const { return m_pDirectory != nullptr; }
    // Lookups and changes; valid while the guard lives.
    CGlobalObjDirectory* operator->() const { return m_pDirectory; }
    CGlobalObjDirectory& operator*() const { return *m_pDirectory; }

private:
    CGlobalObjDirectory* m_pDirectory;
};

// True when this thread may take the directory lock. In debug builds a thread that already
// holds it gets the assertion line and false, so the caller refuses instead of deadlocking;
// release builds do not track the holders and always answer true.
[[nodiscard]] bool CheckNoDirectoryLockHeld();
