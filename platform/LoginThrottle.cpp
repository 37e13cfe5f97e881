// Refused logins per address within the last minute.
#include "platform/LoginThrottle.h"

#include <algorithm>

namespace platform {

void LoginThrottle::NoteRefusal(std::uint32_t address, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Expiring first removes every address whose refusals are all older than kWindowMs, so the map
    // only holds addresses with a recent refusal.
    ExpireLocked(nowMs);
    // operator[] makes an empty entry for an address seen for the first time.
    std::deque<std::uint64_t>& times = m_refusals[address].times;
    times.push_back(nowMs);
    // Only the count within the window matters; more than this is never looked at.
    if (times.size() > kRefusalsAllowed + 1)
        times.pop_front();
}

std::uint32_t LoginThrottle::DelayFor(std::uint32_t address, std::uint64_t nowMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    ExpireLocked(nowMs);
    const auto found = m_refusals.find(address);
    // An address is slowed only with more than kRefusalsAllowed refusals in the window: with 10
    // allowed, the eleventh within a minute starts the delays.
    if (found == m_refusals.end() || found->second.times.size() <= kRefusalsAllowed)
        return 0;
    std::uint64_t& lastAnswer = found->second.lastAnswerMs;
    // Each answer is booked kDelayMs after the later of now and the previous booking. For example,
    // with nothing booked, two calls at 5000 give 6000 (return 1000) and then 7000 (return 2000).
    lastAnswer = std::max(nowMs, lastAnswer) + kDelayMs;
    return static_cast<std::uint32_t>(lastAnswer - nowMs);
}

void LoginThrottle::ExpireLocked(std::uint64_t nowMs) {
    for (auto entry = m_refusals.begin(); entry != m_refusals.end();) {
        std::deque<std::uint64_t>& times = entry->second.times;
        while (!times.empty() && nowMs - times.front() >= kWindowMs)
            times.pop_front();
        if (times.empty())
            entry = m_refusals.erase(entry);
        else
            ++entry;
    }
}

}  // namespace platform
