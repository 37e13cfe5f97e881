// CMessageQueue: the locked FIFO of posted messages behind a message pump,
// with an auto-reset event that wakes the taker.
//
// Threading: any number of threads Push; one thread (the pump's) Pops. The
// lock is held for the list operation and the signal only; Pop waits outside it.
#pragma once

#include "foundation/CritSect.h"
#include "foundation/List.h"
#include "foundation/MessageTarget.h"
#include "platform/Event.h"

#include <cstdint>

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
    TList<CAppMsg*> m_list;  // guarded by m_lock
    // Signalled while the queue holds an entry that no taker has been woken for.
    platform::Event m_event{platform::EventReset::kAuto, false};
    mutable CCritSect m_lock;
};
