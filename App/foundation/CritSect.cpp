// The recursive critical section.
#include "foundation/CritSect.h"

namespace {

// A token that tells threads apart: the address of a per-thread byte.
uintptr_t CurrentThreadToken() {
    thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

}  // namespace

void CCritSect::Enter() {
    const uintptr_t self = CurrentThreadToken();
    // Only this thread can store its own token, so a match is reliable.
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

void CCritSect::Leave() {
    if (!IsHeldByCurrentThread())
        return;
    if (--m_depth > 0)
        return;
    m_owner.store(0, std::memory_order_relaxed);
    m_mutex.unlock();
}

bool CCritSect::IsHeldByCurrentThread() const {
    return m_owner.load(std::memory_order_relaxed) == CurrentThreadToken();
}
