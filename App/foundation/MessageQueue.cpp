// CMessageQueue: push with a signal, pop with a wait outside the lock.
#include "foundation/MessageQueue.h"

void CMessageQueue::Push(CAppMsg* message) {
    CCritSectLock lock(&m_lock);
    m_list.AddTail(message);
    m_event.Set();
}

void CMessageQueue::Pop(CAppMsg*& message) {
    for (;;) {
        m_event.Wait(platform::kInfinite);
        CCritSectLock lock(&m_lock);
        if (!m_list.RemoveHead(message))
            continue;  // a signal with nothing behind it: wait again
        // One signal per Push is enough: the next Pop is woken here while
        // entries remain.
        if (m_list.GetCount() > 0)
            m_event.Set();
        return;
    }
}

bool CMessageQueue::TryPop(CAppMsg*& message) {
    CCritSectLock lock(&m_lock);
    return m_list.RemoveHead(message);
}

uint32_t CMessageQueue::GetCount() const {
    CCritSectLock lock(&m_lock);
    return m_list.GetCount();
}
