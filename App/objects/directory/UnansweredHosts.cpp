// CUnansweredHosts: the runs of unanswered requests of each host.
#include "objects/directory/UnansweredHosts.h"

#include <algorithm>

CUnansweredHosts& CUnansweredHosts::Instance() {
    static CUnansweredHosts hosts;
    return hosts;
}

bool CUnansweredHosts::Unanswered(uint32_t hostId, uint64_t nowMs) {
    std::lock_guard hold(m_lock);
    auto found = m_runs.find(hostId);
    if (found == m_runs.end()) {
        MakeRoomLocked();
        // A new host's run starts now, so its first unanswered request returns false.
        found = m_runs.emplace(hostId, SRun{nowMs, nowMs}).first;
    }
    SRun& run = found->second;
    // A gap longer than kQuietMs starts a new run. For example, with the last request at 10000 and
    // now at 80000, the gap of 70000 resets firstMs to 80000.
    if (nowMs - run.lastMs > kQuietMs)
        run.firstMs = nowMs;
    run.lastMs = nowMs;
    // With a run begun at 0, calls at 5000 and then 15000 return false and then true.
    return nowMs - run.firstMs >= kLastingMs;
}

void CUnansweredHosts::Answered(uint32_t hostId) {
    std::lock_guard hold(m_lock);
    m_runs.erase(hostId);
}

void CUnansweredHosts::MakeRoomLocked() {
    // Room is made only when all 64 entries are taken: the host with the smallest lastMs is
    // dropped.
    if (m_runs.size() < kMostHosts)
        return;
    const auto oldest = std::min_element(
        m_runs.begin(), m_runs.end(), [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; });
    m_runs.erase(oldest);
}
