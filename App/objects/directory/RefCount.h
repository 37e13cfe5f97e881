// CRefCount: the thread-safe reference count at the root of every shared object, with the
// process-wide list of live objects.
//
// Threading: AddRef and Release are atomic and may be called from any thread; the thread that
// drops the last reference runs OnFinalRelease and deletes the object. The live-object list and
// its counter are guarded by the list lock; walkers hold it with LockObjectList while they use
// GetFirstObject and GetNextObject.
#pragma once

#include <atomic>
#include <cstdint>

class CRefCount {
public:
    // A new object holds one reference, its creator's.
    CRefCount();
    CRefCount(const CRefCount&) = delete;
    CRefCount& operator=(const CRefCount&) = delete;
    virtual ~CRefCount();

    // Runs just before the last Release deletes the object; classes that run a thread or hold
    // other objects stop and detach them here.
    virtual void OnFinalRelease() {}
    // Returns the new count.
    virtual int32_t AddRef();
    // Returns the new count; below 1 the object has been deleted.
    virtual int32_t Release();
    virtual const char* GetClassName() const;
    // True for the class's own name and the names of its bases; this class compares with
    // regard to case and ends every chain.
    virtual bool IsKindOf(const char* name) const;

    int32_t GetRefCount() const { return m_nRefs.load(std::memory_order_relaxed); }

    // Number of live objects.
    static int32_t GetObjectCount();
    static void LockObjectList();
    static void UnlockObjectList();
    // Oldest live object, or null; call with the list locked.
    static CRefCount* GetFirstObject();
    // The next newer object, null at the end or for null; call with the list locked.
    static CRefCount* GetNextObject(CRefCount* object);

protected:
    // The class test of IsKindOf: the name given equals the class name, with regard to case.
    static bool NameIs(const char* name, const char* className);

private:
    std::atomic<int32_t> m_nRefs{1};
    // Neighbours in the live-object list; guarded by the list lock.
    CRefCount* m_pOlder = nullptr;
    CRefCount* m_pNewer = nullptr;
};
