// Events with the behaviour the hub's threads rely on: manual-reset and
// auto-reset, timed waits, and a wait on several events at once.
//
// Threading: any thread may Set, Reset or wait on an event. An event must not
// be destroyed while a thread waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/Clock.h"

namespace platform {

// Results of a wait.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitAbandoned = 0x80;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

enum class EventReset {
    kManual,  // stays set, releasing every waiter, until Reset
    kAuto,    // each Set releases exactly one waiter, then the event is clear again
};

namespace detail {
struct EventWaiter;
}

class Event {
public:
    Event(EventReset reset, bool initiallySet);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // kWaitObject0 when the event was (or became) set within `timeoutMs`,
    // else kWaitTimeout. An auto-reset event is cleared by a successful wait.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);

private:
    friend uint32_t WaitAny(std::span<Event* const> events, uint32_t timeoutMs);

    struct Registration {
        detail::EventWaiter* waiter;
        uint32_t index;
    };

    // Takes the signal for a waiter that is just arriving; when the event is
    // clear, registers the waiter instead (in one step, so that a Set in
    // between cannot be missed) and answers false.
    bool TakeOrRegister(detail::EventWaiter* waiter, uint32_t index);
    void Unregister(detail::EventWaiter* waiter);

    const EventReset m_reset;
    std::mutex m_mutex;
    bool m_signalled;                     // guarded by m_mutex
    std::vector<Registration> m_waiters;  // guarded by m_mutex, oldest first: WaitAny's waiters
    // Threads in Wait on this event alone wait on the event's own condition, without a waiter
    // of their own.
    std::condition_variable m_condition;
    uint32_t m_nDirectWaiters = 0;  // guarded by m_mutex
};

// Waits until one of `events` is set and returns its index (the lowest one
// when several are set), kWaitTimeout after `timeoutMs`, or kWaitFailed when
// the list is empty or holds a null. Only the event whose index is returned
// is taken, as a single Wait would take it.
[[nodiscard]] uint32_t WaitAny(std::span<Event* const> events, uint32_t timeoutMs);

// Blocks the calling thread for `milliseconds` on the current clock.
void Sleep(uint32_t milliseconds);

}  // namespace platform
