// Process-wide time: the millisecond tick, wall-clock time, local calendar
// time, and a clock that tests can replace so that they move time instead of
// sleeping.
//
// Threading: every function here may be called from any thread, also during
// static initialisation. A clock installed with ScopedClock must outlive every
// thread that reads time or waits while it is installed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A wait that never times out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Told by a manual clock each time its time moves, so that timed waits can
// re-check their deadline.
class ClockWatcher {
public:
    virtual void TimeMoved() = 0;

protected:
    ~ClockWatcher() = default;
};

// A source of time. The system clock is used unless a test installs another.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t MonotonicMs() const = 0;
    // Seconds since 1970-01-01 UTC.
    virtual time_t WallTime() const = 0;
    // True when time only moves when someone moves it; timed waits then
    // follow this clock instead of the system's.
    virtual bool IsManual() const = 0;
    // A manual clock tells its watchers each time it moves.
    virtual void AddWatcher(ClockWatcher* watcher) = 0;
    virtual void RemoveWatcher(ClockWatcher* watcher) = 0;
    // Called when the clock stops being the current one: a manual clock sends the waits that
    // follow it back to the current clock, and returns once none follows it any more.
    virtual void Uninstalled() {}
};

// A clock that moves only when told to. Advance moves the tick and the wall
// time together; SetWallTime moves the wall time alone (as setting the
// computer's date would).
class FakeClock final : public Clock {
public:
    // 2026-01-01 00:00:00 UTC, a fixed and unremarkable start.
    static constexpr time_t kDefaultWallTime = 1767225600;

    explicit FakeClock(time_t wallTime = kDefaultWallTime, uint64_t monotonicMs = 0);
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    uint64_t MonotonicMs() const override;
    time_t WallTime() const override;
    bool IsManual() const override { return true; }
    void AddWatcher(ClockWatcher* watcher) override;
    void RemoveWatcher(ClockWatcher* watcher) override;
    void Uninstalled() override;

    void Advance(uint64_t milliseconds);
    void SetWallTime(time_t wallTime);

private:
    void TellWatchers();

    mutable std::mutex m_mutex;
    uint64_t m_monotonicMs;  // guarded by m_mutex
    int64_t m_wallMs;        // guarded by m_mutex
    std::mutex m_watcherMutex;
    std::vector<ClockWatcher*> m_watchers;  // guarded by m_watcherMutex
};

// Installs a clock for the lifetime of this object; the previous one comes
// back afterwards, and a wait that followed this clock (a thread that outlives
// the test, such as a process-wide sender) follows the previous one from then on.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock& m_clock;
    Clock* m_previous;
};

// Sets the TZ variable for the lifetime of this object (tests of local time).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_hadValue = false;
    std::string m_previous;
};

// The clock in use.
Clock& CurrentClock();

// Monotonic milliseconds cut to 32 bits; wraps after 49.7 days, so compare
// ticks by their difference (TickDiff), never by their order.
uint32_t GetTickCount();
// Milliseconds from `earlier` to `later`, correct across the wrap.
constexpr uint32_t TickDiff(uint32_t later, uint32_t earlier) { return later - earlier; }
uint64_t MonotonicMs();
time_t WallTime();

// Local calendar time of `when` (thread-safe). False when it cannot be
// represented.
[[nodiscard]] bool LocalTime(time_t when, std::tm* out);
// The time_t of a local calendar time; fields out of range are carried over
// (day 32 becomes the next month), tm_isdst -1 lets the zone rules decide.
// Returns -1 when it cannot be represented.
time_t MakeLocalTime(std::tm* local);

// Waits on `condition` (with `lock` held) until `done` answers true or
// `timeoutMs` has passed on the current clock; kInfinite never times out.
// Returns what `done` answers at the end.
template <class Predicate>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
             Predicate done);

namespace detail {

// The part of WaitFor that does not depend on the predicate.
class PredicateRef {
public:
    template <class Predicate>
    explicit PredicateRef(Predicate& predicate)
        : m_object(&predicate),
          m_call([](void* object) { return static_cast<bool>((*static_cast<Predicate*>(object))()); }) {}
    bool operator()() const { return m_call(m_object); }

private:
    void* m_object;
    bool (*m_call)(void*);
};

bool WaitForPredicate(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
                      PredicateRef done);

}  // namespace detail

template <class Predicate>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
             Predicate done) {
    return detail::WaitForPredicate(lock, condition, timeoutMs, detail::PredicateRef(done));
}

}  // namespace platform
