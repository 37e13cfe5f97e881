// Counts refused logins per client address, so that an address that keeps
// guessing passwords gets slower answers: more than 10 refusals within one
// minute and each of its answers comes one second after the later of its
// asking and the answer before it, so that an address gets at most one answer
// a second however many connections it uses. Every service that asks for a
// password keeps one.
//
// Threading: any thread may call either function; the counts are guarded by
// the object's own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

class LoginThrottle {
public:
    static constexpr int kRefusalsAllowed = 10;
    static constexpr std::uint64_t kWindowMs = 60 * 1000;
    static constexpr std::uint32_t kDelayMs = 1000;

    // Notes a refused login from `address` at monotonic time `nowMs`.
    void NoteRefusal(std::uint32_t address, std::uint64_t nowMs);

    // How long to hold back the answer to `address` at `nowMs`: 0 when the
    // address is not slowed, else the time until its answer is due, which this
    // call books (at least kDelayMs).
    [[nodiscard]] std::uint32_t DelayFor(std::uint32_t address, std::uint64_t nowMs);

private:
    struct Refusals {
        std::deque<std::uint64_t> times;  // within the window, oldest first
        std::uint64_t lastAnswerMs = 0;   // when the latest slowed answer is due
    };

    // Forgets the refusals older than the window; under m_lock.
    void ExpireLocked(std::uint64_t nowMs);

    std::mutex m_lock;
    std::map<std::uint32_t, Refusals> m_refusals;  // guarded by m_lock
};

}  // namespace platform
