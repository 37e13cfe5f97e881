// WatchedClock: a manual clock that also tells a test when a thread is waiting on it, so the test
// moves time only while the thread under test sleeps.
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace testing_support {

class WatchedClock final : public platform::Clock {
public:
    uint64_t MonotonicMs() const override { return m_clock.MonotonicMs(); }
    time_t WallTime() const override { return m_clock.WallTime(); }
    bool IsManual() const override { return true; }
    void AddWatcher(platform::ClockWatcher* watcher) override {
        m_clock.AddWatcher(watcher);
        std::lock_guard hold(m_mutex);
        ++m_nWaiting;
        m_changed.notify_all();
    }
    void RemoveWatcher(platform::ClockWatcher* watcher) override {
        m_clock.RemoveWatcher(watcher);
        std::lock_guard hold(m_mutex);
        --m_nWaiting;
        ++m_nWaitsEnded;
        m_changed.notify_all();
    }

    // Waits (up to a real-time bound) until some thread waits on the clock; false on the bound.
    bool AwaitWaiter() {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_nWaiting > 0; });
    }
    // Waits until the number of finished waits reaches count; false on the bound.
    bool AwaitWaitsEnded(uint64_t count) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_nWaitsEnded >= count; });
    }
    uint64_t WaitsEnded() {
        std::lock_guard hold(m_mutex);
        return m_nWaitsEnded;
    }

    void Advance(uint64_t milliseconds) { m_clock.Advance(milliseconds); }

private:
    platform::FakeClock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nWaiting = 0;
    uint64_t m_nWaitsEnded = 0;
};

}  // namespace testing_support
