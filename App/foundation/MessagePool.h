// TMessagePool: a free list of reusable items (messages, and other pooled
// objects that carry an owner link) that creates an item when it runs dry.
//
// Threading: Get and Put may be called from any thread (usually the poster's
// and a pump's); each holds the pool's lock for the list operation only. The
// pool must outlive every item that is out of it: destroy it only after the
// pumps that return its items have stopped and their queues are drained.
#pragma once

#include "foundation/CritSect.h"
#include "foundation/List.h"
#include "foundation/MessageTarget.h"

#include <cstdint>
#include <type_traits>

// T derives from COwnedItem (every CAppMsg does).
template <class T>
class TMessagePool : public CItemOwner {
public:
    // Makes a new item when the free list is empty; by default `new T()`.
    using Factory = T* (*)();

    explicit TMessagePool(Factory create = &CreateDefault) : m_create(create) {}
    TMessagePool(const TMessagePool&) = delete;
    TMessagePool& operator=(const TMessagePool&) = delete;

    // Deletes the items in the free list; items out of the pool are not touched.
    virtual ~TMessagePool() {
        CCritSectLock lock(&m_lock);
        T* item = nullptr;
        while (m_freeList.RemoveHead(item))
            delete item;
    }

    // The most recently returned item, with whatever it held when it was last
    // used; a new one owned by this pool when none is free. Never null.
    T* Get() {
        {
            CCritSectLock lock(&m_lock);
            T* item = nullptr;
            if (m_freeList.RemoveHead(item))
                return item;
        }
        T* item = m_create();
        Adopt(item);
        return item;
    }

    // Takes an item back at the head of the free list. It is not cleared, except that an item
    // with a ReleaseHandles member lets the objects it holds go first, so that no pooled item
    // keeps an object alive until it is used again.
    void Put(COwnedItem* link) override {
        static_assert(std::is_base_of_v<COwnedItem, T>, "pooled items carry an owner link");
        if (link == nullptr)
            return;
        T* item = static_cast<T*>(link);
        if constexpr (requires { item->ReleaseHandles(); })
            item->ReleaseHandles();
        CCritSectLock lock(&m_lock);
        m_freeList.AddHead(item);
    }

    // Items waiting in the free list.
    uint32_t GetFreeCount() const {
        CCritSectLock lock(&m_lock);
        return m_freeList.GetCount();
    }

private:
    static T* CreateDefault() { return new T(); }

    TList<T*> m_freeList;  // guarded by m_lock
    mutable CCritSect m_lock;
    Factory m_create;
};
