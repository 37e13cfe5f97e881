// WatchedClock: a manual clock that also tells a test when a thread is waiting on it, so the test
// moves time only while the thread under test sleeps.
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace testing_support {

class WatchedClock final : public platform::FakeClock {
public:
    void WaitStarted() override {
        std::lock_guard hold(m_mutex);
        ++m_nWaiting;
        m_changed.notify_all();
    }
    void WaitEnded() override {
        std::lock_guard hold(m_mutex);
        --m_nWaiting;
        ++m_nWaitsEnded;
        m_changed.notify_all();
    }

    // Waits (up to a real-time bound) until `count` threads wait on the clock; false on the bound.
    bool AwaitWaiter(int count = 1) {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_nWaiting >= count; });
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

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nWaiting = 0;
    uint64_t m_nWaitsEnded = 0;
};

}  // namespace testing_support
