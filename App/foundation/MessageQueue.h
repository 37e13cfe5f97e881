// CMessageQueue: the locked FIFO of posted messages behind a message pump,
// with a condition that wakes the taker.
//
// Threading: any number of threads Push; one thread (the pump's) Pops. The
// lock is held for the list operation only; a Push wakes the taker after it.
#pragma once

#include "foundation/List.h"
#include "foundation/MessageTarget.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CMessageQueue {
public:
    CMessageQueue() = default;
    // Frees the remaining entries; the messages they point to are neither
    // dispatched nor returned to their pools.
    ~CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    // Appends the message (null is allowed: it wakes the taker without work).
    void Push(CAppMsg* message);
    // Waits until the queue holds an entry and takes the first one.
    void Pop(CAppMsg*& message);
    // Takes the first entry without waiting; false when the queue is empty.
    [[nodiscard]] bool TryPop(CAppMsg*& message);
    uint32_t GetCount() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    TList<CAppMsg*> m_list;  // guarded by m_lock
};
