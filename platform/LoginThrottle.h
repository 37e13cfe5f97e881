// Counts refused logins per client address, so that an address that keeps
// guessing passwords gets slower answers: more than 10 refusals within one
// minute and its answers are delayed by one second. Every service that asks
// for a password keeps one.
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

    // How long to hold back the answer to `address` at `nowMs`: 0 or kDelayMs.
    [[nodiscard]] std::uint32_t DelayFor(std::uint32_t address, std::uint64_t nowMs);

private:
    // Forgets the refusals older than the window; under m_lock.
    void ExpireLocked(std::uint64_t nowMs);

    std::mutex m_lock;
    std::map<std::uint32_t, std::deque<std::uint64_t>> m_refusals;  // guarded by m_lock
};

}  // namespace platform
