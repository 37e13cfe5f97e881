// WakeSignal over an event counter handle.
#include "platform/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

// The counter starts at zero and is non-blocking, so a Clear with no pending Signal returns at
// once instead of blocking.
WakeSignal::WakeSignal() : m_handle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
    if (IsOpen())
        ::close(m_handle);
}

// Each write adds one to the counter, and a non-zero counter keeps the handle readable.
void WakeSignal::Signal() {
    const uint64_t one = 1;
    if (IsOpen())
        static_cast<void>(::write(m_handle, &one, sizeof one));
}

// One read of this counter returns the whole count and resets it to zero, which is why a single
// Clear takes back any number of Signals.
void WakeSignal::Clear() {
    uint64_t count = 0;
    if (IsOpen())
        static_cast<void>(::read(m_handle, &count, sizeof count));
}

}  // namespace platform
