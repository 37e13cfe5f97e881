// CObjDirReadLock and CObjDirWriteLock over the directory's counted event lock, with the debug
// record of which threads hold it.
#include "objects/directory/ObjDirLock.h"

#include "foundation/Trace.h"

namespace {

#ifndef NDEBUG
// Directory guards this thread holds.
thread_local int t_heldGuards = 0;
#endif

void NoteTaken() {
#ifndef NDEBUG
    ++t_heldGuards;
#endif
}

void NoteReleased() {
#ifndef NDEBUG
    --t_heldGuards;
#endif
}

}  // namespace

bool CheckNoDirectoryLockHeld() {
#ifndef NDEBUG
    TRACE_ASSERT(t_heldGuards == 0);
    return t_heldGuards == 0;
#else
    return true;
#endif
}

CObjDirReadLock::CObjDirReadLock() : m_pDirectory(CGlobalObjDirectory::PeekInstance()) {
    if (m_pDirectory == nullptr)
        return;
    m_pDirectory->GetLock().EnterShared();
    NoteTaken();
}

CObjDirReadLock::~CObjDirReadLock() {
    if (m_pDirectory == nullptr)
        return;
    NoteReleased();
    m_pDirectory->GetLock().LeaveShared();
}

CObjDirWriteLock::CObjDirWriteLock() : m_pDirectory(CGlobalObjDirectory::PeekInstance()) {
    if (m_pDirectory == nullptr)
        return;
    m_pDirectory->GetLock().EnterExclusive();
    NoteTaken();
}

CObjDirWriteLock::~CObjDirWriteLock() {
    if (m_pDirectory == nullptr)
        return;
    NoteReleased();
    m_pDirectory->GetLock().LeaveExclusive();
}
