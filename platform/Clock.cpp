// Process-wide time: the system clock, the manual clock of the tests, and
// timed waits that follow whichever clock is installed.
#include "platform/Clock.h"

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

class SystemClock final : public Clock {
public:
    uint64_t MonotonicMs() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    time_t WallTime() const override { return time(nullptr); }
    bool IsManual() const override { return false; }
    void AddWatcher(ClockWatcher*) override {}
    void RemoveWatcher(ClockWatcher*) override {}
};

// Null while the system clock is in use. Constant-initialised so that static
// initialisers of any file can read time.
constinit std::atomic<Clock*> g_installed{nullptr};

Clock& SystemClockInstance() {
    // Never destroyed: static destructors of other files may still read time.
    static Clock& clock = *new SystemClock;
    return clock;
}

// Wakes one waiting condition each time a manual clock moves.
class ConditionWatcher final : public ClockWatcher {
public:
    ConditionWatcher(std::mutex& mutex, std::condition_variable& condition) : m_mutex(mutex), m_condition(condition) {}

    void TimeMoved() override {
        // Taking the waiter's mutex orders this notification after the
        // waiter's last look at the clock, so no move is missed.
        std::lock_guard guard(m_mutex);
        m_condition.notify_all();
    }

private:
    std::mutex& m_mutex;
    std::condition_variable& m_condition;
};

bool WaitOnManualClock(Clock& clock, std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                       uint32_t timeoutMs, detail::PredicateRef done) {
    const uint64_t deadline = clock.MonotonicMs() + timeoutMs;
    ConditionWatcher watcher(*lock.mutex(), condition);
    // The watcher list is never taken while a waiter's mutex is held.
    lock.unlock();
    clock.AddWatcher(&watcher);
    lock.lock();
    bool result = done();
    // A clock that is no longer the current one ends the wait (as a time-out), before it goes.
    while (!result && &CurrentClock() == &clock && clock.MonotonicMs() < deadline) {
        condition.wait(lock);
        result = done();
    }
    lock.unlock();
    clock.RemoveWatcher(&watcher);
    lock.lock();
    return result;
}

}  // namespace

FakeClock::FakeClock(time_t wallTime, uint64_t monotonicMs)
    : m_monotonicMs(monotonicMs), m_wallMs(static_cast<int64_t>(wallTime) * 1000) {}

uint64_t FakeClock::MonotonicMs() const {
    std::lock_guard guard(m_mutex);
    return m_monotonicMs;
}

time_t FakeClock::WallTime() const {
    std::lock_guard guard(m_mutex);
    return static_cast<time_t>(m_wallMs / 1000);
}

void FakeClock::AddWatcher(ClockWatcher* watcher) {
    std::lock_guard guard(m_watcherMutex);
    m_watchers.push_back(watcher);
}

void FakeClock::RemoveWatcher(ClockWatcher* watcher) {
    std::lock_guard guard(m_watcherMutex);
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

void FakeClock::Advance(uint64_t milliseconds) {
    {
        std::lock_guard guard(m_mutex);
        m_monotonicMs += milliseconds;
        m_wallMs += static_cast<int64_t>(milliseconds);
    }
    TellWatchers();
}

void FakeClock::SetWallTime(time_t wallTime) {
    {
        std::lock_guard guard(m_mutex);
        m_wallMs = static_cast<int64_t>(wallTime) * 1000;
    }
    TellWatchers();
}

void FakeClock::Uninstalled() {
    TellWatchers();
    // Each waiter leaves at once when told; a bounded wait, in case one is slow to run.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard guard(m_watcherMutex);
            if (m_watchers.empty())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void FakeClock::TellWatchers() {
    std::lock_guard guard(m_watcherMutex);
    for (ClockWatcher* watcher : m_watchers)
        watcher->TimeMoved();
}

ScopedClock::ScopedClock(Clock& clock) : m_clock(clock), m_previous(g_installed.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    g_installed.store(m_previous);
    m_clock.Uninstalled();
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        m_hadValue = true;
        m_previous = old;
    }
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_hadValue)
        setenv("TZ", m_previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

Clock& CurrentClock() {
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : SystemClockInstance();
}

uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().MonotonicMs()); }

uint64_t MonotonicMs() { return CurrentClock().MonotonicMs(); }

time_t WallTime() { return CurrentClock().WallTime(); }

bool LocalTime(time_t when, std::tm* out) { return localtime_r(&when, out) != nullptr; }

time_t MakeLocalTime(std::tm* local) { return mktime(local); }

namespace detail {

bool WaitForPredicate(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
                      PredicateRef done) {
    if (timeoutMs == kInfinite) {
        condition.wait(lock, done);
        return true;
    }
    if (timeoutMs == 0)
        return done();
    Clock& clock = CurrentClock();
    if (clock.IsManual())
        return WaitOnManualClock(clock, lock, condition, timeoutMs, done);
    return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace detail
}  // namespace platform
