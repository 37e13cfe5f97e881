// CMessageQueue: push and wake, pop with a wait on the queue's condition.
#include "foundation/MessageQueue.h"

void CMessageQueue::Push(CAppMsg* message) {
    {
        std::lock_guard lock(m_lock);
        m_list.AddTail(message);
    }
    // The notify comes after the lock is released, so the woken taker can take the lock at once.
    m_posted.notify_one();
}

void CMessageQueue::Pop(CAppMsg*& message) {
    std::unique_lock lock(m_lock);
    // The predicate covers spurious wakeups and any Push made before the wait began; a pushed null
    // still counts as an entry.
    m_posted.wait(lock, [this] { return m_list.GetCount() > 0; });
    m_list.RemoveHead(message);
}

bool CMessageQueue::TryPop(CAppMsg*& message) {
    std::lock_guard lock(m_lock);
    return m_list.RemoveHead(message);
}

uint32_t CMessageQueue::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_list.GetCount();
}
