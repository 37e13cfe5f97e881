// Process-wide time: the millisecond tick, wall-clock time, local calendar
// time, and a clock that tests can replace so that they move time instead of
// sleeping.
//
// Threading: every function here may be called from any thread, also during
// static initialisation. A clock installed with ScopedClock must outlive the
// ScopedClock. A thread that waits may outlive it (its wait follows the clock
// that comes back); a thread that reads time while it is taken away must not.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace platform {

// A wait that never times out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// A source of time. The system clock is used unless a test installs another.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t MonotonicMs() const = 0;
    // Seconds since 1970-01-01 UTC.
    virtual time_t WallTime() const = 0;
    // True for a FakeClock, whose time only moves when someone moves it;
    // timed waits then follow this clock instead of the system's.
    virtual bool IsManual() const = 0;
    // A timed wait starts or stops following this manual clock. Called with
    // the clocks' own lock held: they may only take a lock of their own.
    virtual void WaitStarted() {}
    virtual void WaitEnded() {}
};

// A clock that moves only when told to. Advance moves the tick and the wall
// time together; SetWallTime moves the wall time alone (as setting the
// computer's date would). Each move and each start of a timed wait on it
// happen under one lock, so a wait never misses a move.
class FakeClock : public Clock {
public:
    // 2026-01-01 00:00:00 UTC, a fixed and unremarkable start.
    static constexpr time_t kDefaultWallTime = 1767225600;

    explicit FakeClock(time_t wallTime = kDefaultWallTime, uint64_t monotonicMs = 0);
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    uint64_t MonotonicMs() const override;
    time_t WallTime() const override;
    bool IsManual() const override { return true; }

    void Advance(uint64_t milliseconds);
    void SetWallTime(time_t wallTime);

private:
    mutable std::mutex m_mutex;
    uint64_t m_monotonicMs;  // guarded by m_mutex
    int64_t m_wallMs;        // guarded by m_mutex
};

// Installs a clock for the lifetime of this object; the previous one comes
// back afterwards. A timed wait that follows this clock when it is taken away
// (a thread that outlives the test, such as a process-wide sender) follows the
// previous one from then on, for the time it had left.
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
// The system's monotonic milliseconds, whatever clock is installed: for threads that outlive a
// test's clock and time what crosses real sockets.
uint64_t SystemMonotonicMs();

// Local calendar time of `when` (thread-safe). False when it cannot be
// represented.
[[nodiscard]] bool LocalTime(time_t when, std::tm* out);
// The time_t of a local calendar time; fields out of range are carried over
// (day 32 becomes the next month), tm_isdst -1 lets the zone rules decide.
// Returns -1 when it cannot be represented.
time_t MakeLocalTime(std::tm* local);

// Waits on `condition` (with `lock` held) until `done` answers true or
// `timeoutMs` has passed on the current clock; kInfinite never times out.
// Returns what `done` answers at the end. The lock may be let go and taken
// again before the first look at `done`, and after the last.
template <class Predicate>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
             Predicate done);
// The same until the current clock reaches `deadlineMs` (a MonotonicMs time).
// A caller that read the time to work out how long to wait uses this, so that
// time moved between its reading and the wait is not waited for again.
template <class Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint64_t deadlineMs,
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
bool WaitUntilPredicate(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint64_t deadlineMs,
                        PredicateRef done);

}  // namespace detail

template <class Predicate>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint32_t timeoutMs,
             Predicate done) {
    return detail::WaitForPredicate(lock, condition, timeoutMs, detail::PredicateRef(done));
}

template <class Predicate>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, uint64_t deadlineMs,
               Predicate done) {
    return detail::WaitUntilPredicate(lock, condition, deadlineMs, detail::PredicateRef(done));
}

}  // namespace platform
