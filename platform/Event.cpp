// Events built on one mutex per event: a wait on one event uses the event's own
// condition, a wait on several gives each waiting thread a condition of its own.
#include "platform/Event.h"

#include <algorithm>
#include <condition_variable>

namespace platform {
namespace detail {

// One waiting thread. An event that releases it writes the event's index into
// `index` (under `mutex`); only the first event to do so counts.
struct EventWaiter {
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // Called with the releasing event's mutex held; false when another event
    // got there first.
    bool Claim(uint32_t eventIndex) {
        std::lock_guard guard(mutex);
        if (index != kNone)
            return false;
        index = eventIndex;
        condition.notify_all();
        return true;
    }

    uint32_t Claimed() {
        std::lock_guard guard(mutex);
        return index;
    }

    std::mutex mutex;
    std::condition_variable condition;
    uint32_t index = kNone;  // guarded by mutex
};

}  // namespace detail

Event::Event(EventReset reset, bool initiallySet) : m_reset(reset), m_signalled(initiallySet) {}

void Event::Set() {
    std::lock_guard guard(m_mutex);
    if (m_reset == EventReset::kManual) {
        m_signalled = true;
        for (const Registration& registration : m_waiters)
            registration.waiter->Claim(registration.index);
        if (m_nDirectWaiters > 0)
            m_condition.notify_all();
        return;
    }
    for (const Registration& registration : m_waiters) {
        if (registration.waiter->Claim(registration.index))
            return;
    }
    m_signalled = true;
    // The condition is notified under the lock: a waiter that returns may destroy the event.
    if (m_nDirectWaiters > 0)
        m_condition.notify_one();
}

void Event::Reset() {
    std::lock_guard guard(m_mutex);
    m_signalled = false;
}

uint32_t Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    ++m_nDirectWaiters;
    static_cast<void>(WaitFor(lock, m_condition, timeoutMs, [this] { return m_signalled; }));
    --m_nDirectWaiters;
    // The wait may let the lock go before it returns, so the signal is judged here, once more.
    if (!m_signalled)
        return kWaitTimeout;
    if (m_reset == EventReset::kAuto)
        m_signalled = false;
    return kWaitObject0;
}

bool Event::TakeOrRegister(detail::EventWaiter* waiter, uint32_t index) {
    std::lock_guard guard(m_mutex);
    if (!m_signalled) {
        m_waiters.push_back({waiter, index});
        return false;
    }
    if (m_reset == EventReset::kAuto)
        m_signalled = false;
    return true;
}

void Event::Unregister(detail::EventWaiter* waiter) {
    std::lock_guard guard(m_mutex);
    std::erase_if(m_waiters, [waiter](const Registration& registration) { return registration.waiter == waiter; });
}

uint32_t WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
    if (events.empty() || std::find(events.begin(), events.end(), nullptr) != events.end())
        return kWaitFailed;

    detail::EventWaiter waiter;
    const auto unregisterAll = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            events[i]->Unregister(&waiter);
    };
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i]->TakeOrRegister(&waiter, static_cast<uint32_t>(i)))
            continue;
        unregisterAll(i);
        // An earlier auto-reset event may have handed its signal to this
        // waiter meanwhile; only one event is taken, so that one goes back.
        const uint32_t claimed = waiter.Claimed();
        if (claimed != detail::EventWaiter::kNone && events[claimed]->m_reset == EventReset::kAuto)
            events[claimed]->Set();
        return static_cast<uint32_t>(i);
    }

    {
        std::unique_lock lock(waiter.mutex);
        WaitFor(lock, waiter.condition, timeoutMs, [&waiter] { return waiter.index != detail::EventWaiter::kNone; });
    }
    unregisterAll(events.size());
    // A signal handed over between the time-out and the unregistration has
    // already been taken from its event, so it counts as received.
    const uint32_t claimed = waiter.Claimed();
    return claimed == detail::EventWaiter::kNone ? kWaitTimeout : claimed;
}

void Sleep(uint32_t milliseconds) {
    Event never(EventReset::kManual, false);
    (void)never.Wait(milliseconds);
}

}  // namespace platform
