// CRefCount: counting, final release and the process-wide live-object list.
#include "objects/directory/RefCount.h"

#include "foundation/CritSec.h"

#include <cstring>

namespace {

constexpr const char* kClassName = "CRefCount";

// A doubly linked list of every live CRefCount, ordered from oldest to newest by construction.
struct ObjectList {
    CCritSec lock;
    // Ends of the list; guarded by lock.
    CRefCount* oldest = nullptr;
    CRefCount* newest = nullptr;
    // Atomic, so GetObjectCount reads it without taking the list lock.
    std::atomic<int32_t> count{0};
};

// Created on first use and never destroyed, so that objects that outlive static destruction
// can still unlink themselves.
ObjectList& Objects() {
    static ObjectList* list = new ObjectList;
    return *list;
}

}  // namespace

CRefCount::CRefCount() {
    ObjectList& list = Objects();
    // The counter changes before the lock is taken, so it can briefly differ from the number of
    // linked objects.
    list.count.fetch_add(1);
    CCritSecLock hold(list.lock);
    // Each new object is appended at the newest end; in an empty list it becomes both ends.
    m_pOlder = list.newest;
    if (list.newest != nullptr)
        list.newest->m_pNewer = this;
    else
        list.oldest = this;
    list.newest = this;
}

CRefCount::~CRefCount() {
    ObjectList& list = Objects();
    list.count.fetch_sub(1);
    CCritSecLock hold(list.lock);
    // Unlinking updates an end pointer when the object sits at that end; for the only object, both
    // ends become null.
    if (m_pOlder != nullptr)
        m_pOlder->m_pNewer = m_pNewer;
    else
        list.oldest = m_pNewer;
    if (m_pNewer != nullptr)
        m_pNewer->m_pOlder = m_pOlder;
    else
        list.newest = m_pOlder;
}

int32_t CRefCount::AddRef() { return m_nRefs.fetch_add(1) + 1; }

int32_t CRefCount::Release() {
    // fetch_sub returns the previous value, so a count of 1 becomes 0 here and triggers the final
    // release.
    const int32_t count = m_nRefs.fetch_sub(1) - 1;
    if (count < 1) {
        // OnFinalRelease runs before the delete, while the derived object is still whole, so its
        // override is the one called.
        OnFinalRelease();
        delete this;
    }
    // The local copy is returned because the object may already have been deleted.
    return count;
}

const char* CRefCount::GetClassName() const { return kClassName; }

bool CRefCount::IsKindOf(const char* name) const { return NameIs(name, kClassName); }

bool CRefCount::NameIs(const char* name, const char* className) {
    // A null name never matches; strcmp makes the comparison case-sensitive.
    return name != nullptr && std::strcmp(name, className) == 0;
}

int32_t CRefCount::GetObjectCount() { return Objects().count.load(); }

void CRefCount::LockObjectList() { Objects().lock.Enter(); }

void CRefCount::UnlockObjectList() { Objects().lock.Leave(); }

CRefCount* CRefCount::GetFirstObject() { return Objects().oldest; }

// A null object gives null, which ends a walk.
CRefCount* CRefCount::GetNextObject(CRefCount* object) { return object != nullptr ? object->m_pNewer : nullptr; }
