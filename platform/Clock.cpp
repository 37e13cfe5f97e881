// Process-wide time: the system clock, the manual clock of the tests, and
// timed waits that follow whichever clock is installed.
#include "platform/Clock.h"

#include <time.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

class SystemClock final : public Clock {
public:
    uint64_t MonotonicMs() const override { return SystemMonotonicMs(); }
    time_t WallTime() const override { return time(nullptr); }
    bool IsManual() const override { return false; }
};

// Null while the system clock is in use. Constant-initialised so that static
// initialisers of any file can read time.
constinit std::atomic<Clock*> g_installed{nullptr};

Clock& SystemClockInstance() {
    // Never destroyed: static destructors of other files may still read time.
    static Clock& clock = *new SystemClock;
    return clock;
}

// One timed wait that follows a manual clock. Its clock and deadline are set under the lock of
// ManualWaits, and changed afterwards only with the waiter's mutex held as well, under which the
// waiter reads them.
struct ManualWait {
    std::mutex* mutex;
    std::condition_variable* condition;
    Clock* clock = nullptr;  // the manual clock followed; null once the wait follows the system clock
    uint64_t deadline = 0;   // a time of that clock
};

// The lock under which clocks are installed and taken away, manual clocks move, and waits start and
// stop following them, so that no wait misses a move or a hand-over. A waiter's mutex is taken after
// it, never before.
struct ManualWaits {
    std::mutex mutex;
    std::vector<ManualWait*> waits;  // guarded by mutex
};

ManualWaits& Waits() {
    // Never destroyed, like the system clock.
    static ManualWaits& waits = *new ManualWaits;
    return waits;
}

// How long a wait lasts: a time-out from its start, or a deadline on the current clock.
struct WaitLimit {
    uint64_t ms;
    bool isDeadline;
};

// The system clock's time (a MonotonicMs time) once `left` ms have passed from now. The millisecond
// under way is counted as begun, not as over, so that the wait lasts `left` ms at least.
uint64_t SystemDeadlineAfter(uint64_t left) {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(since).count()) + left;
}

// The deadline on the system clock of a wait on `clock`, which is not manual.
uint64_t SystemDeadline(Clock& clock, WaitLimit limit) {
    const uint64_t now = clock.MonotonicMs();
    return SystemDeadlineAfter(!limit.isDeadline ? limit.ms : limit.ms > now ? limit.ms - now : 0);
}

bool WaitOnSystemClock(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint64_t deadline,
                       detail::PredicateRef done) {
    const std::chrono::steady_clock::time_point until{std::chrono::milliseconds(deadline)};
    return condition.wait_until(lock, until, done);
}

// Makes the wait follow the current clock when it is manual (true), else sets its deadline on the
// system clock (false).
bool Follow(ManualWait& wait, WaitLimit limit) {
    ManualWaits& waits = Waits();
    std::lock_guard guard(waits.mutex);
    Clock& clock = CurrentClock();
    if (!clock.IsManual()) {
        wait.deadline = SystemDeadline(clock, limit);
        return false;
    }
    wait.clock = &clock;
    wait.deadline = limit.isDeadline ? limit.ms : clock.MonotonicMs() + limit.ms;
    waits.waits.push_back(&wait);
    clock.WaitStarted();
    return true;
}

void Leave(ManualWait& wait) {
    ManualWaits& waits = Waits();
    std::lock_guard guard(waits.mutex);
    std::erase(waits.waits, &wait);
    if (wait.clock != nullptr)
        wait.clock->WaitEnded();
}

// Waits (lock held) until `done`, or the wait's deadline on the clock it follows, which a hand-over
// may change meanwhile.
bool WaitFollowing(const ManualWait& wait, std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   detail::PredicateRef done) {
    bool result = done();
    while (!result && wait.clock != nullptr && wait.clock->MonotonicMs() < wait.deadline) {
        condition.wait(lock);
        result = done();
    }
    if (!result && wait.clock == nullptr)
        result = WaitOnSystemClock(lock, condition, wait.deadline, done);
    return result;
}

bool WaitLimited(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, WaitLimit limit,
                 detail::PredicateRef done) {
    ManualWait wait{lock.mutex(), &condition};
    // The lock of the waits is never taken while a waiter's mutex is held.
    lock.unlock();
    const bool following = Follow(wait, limit);
    lock.lock();
    if (!following)
        return WaitOnSystemClock(lock, condition, wait.deadline, done);
    const bool result = WaitFollowing(wait, lock, condition, done);
    lock.unlock();
    Leave(wait);
    lock.lock();
    return result;
}

// Wakes the waits that follow `clock` after it moved (the lock of the waits held).
void WakeWaitsOn(const Clock& clock) {
    for (ManualWait* wait : Waits().waits) {
        if (wait->clock != &clock)
            continue;
        std::lock_guard guard(*wait->mutex);
        wait->condition->notify_all();
    }
}

// Makes a wait that followed a clock being taken away follow `next` for the time it had left (the
// lock of the waits held).
void HandOver(ManualWait& wait, Clock& next) {
    std::lock_guard guard(*wait.mutex);
    const uint64_t now = wait.clock->MonotonicMs();
    const uint64_t left = wait.deadline > now ? wait.deadline - now : 0;
    wait.clock->WaitEnded();
    wait.clock = next.IsManual() ? &next : nullptr;
    wait.deadline = next.IsManual() ? next.MonotonicMs() + left : SystemDeadlineAfter(left);
    if (wait.clock != nullptr)
        wait.clock->WaitStarted();
    wait.condition->notify_all();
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

void FakeClock::Advance(uint64_t milliseconds) {
    std::lock_guard waits(Waits().mutex);
    {
        std::lock_guard guard(m_mutex);
        m_monotonicMs += milliseconds;
        m_wallMs += static_cast<int64_t>(milliseconds);
    }
    WakeWaitsOn(*this);
}

void FakeClock::SetWallTime(time_t wallTime) {
    std::lock_guard waits(Waits().mutex);
    {
        std::lock_guard guard(m_mutex);
        m_wallMs = static_cast<int64_t>(wallTime) * 1000;
    }
    WakeWaitsOn(*this);
}

ScopedClock::ScopedClock(Clock& clock) : m_clock(clock) {
    std::lock_guard guard(Waits().mutex);
    m_previous = g_installed.exchange(&clock);
}

ScopedClock::~ScopedClock() {
    ManualWaits& waits = Waits();
    std::lock_guard guard(waits.mutex);
    g_installed.store(m_previous);
    for (ManualWait* wait : waits.waits) {
        if (wait->clock == &m_clock)
            HandOver(*wait, CurrentClock());
    }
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

uint64_t SystemMonotonicMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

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
    if (g_installed.load(std::memory_order_acquire) == nullptr)
        return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return WaitLimited(lock, condition, WaitLimit{timeoutMs, false}, done);
}

bool WaitUntilPredicate(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint64_t deadlineMs,
                        PredicateRef done) {
    if (g_installed.load(std::memory_order_acquire) == nullptr)
        return WaitOnSystemClock(lock, condition, deadlineMs, done);
    return WaitLimited(lock, condition, WaitLimit{deadlineMs, true}, done);
}

}  // namespace detail
}  // namespace platform
