// WakeSignal: a readiness signal that one thread raises to end another thread's wait on a
// socket early: the waiter includes Handle() in its wait on several handles
// (WaitAnyReadable), and Signal makes that handle readable until Clear.
//
// Threading: Signal may be called from any thread; Clear by the waiter before it waits.
#pragma once

#include "platform/Socket.h"

namespace platform {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system gave no handle; such a signal never wakes anyone.
    [[nodiscard]] bool IsOpen() const { return m_handle != kInvalidSocket; }
    [[nodiscard]] SocketHandle Handle() const { return m_handle; }
    void Signal();
    // Takes back every Signal so far.
    void Clear();

private:
    SocketHandle m_handle = kInvalidSocket;
};

}  // namespace platform
