// The time-out service of the lines.
#include "NetAccess/LineTimerService.h"

#include "foundation/Trace.h"
#include "platform/Clock.h"

TRACE_MODULE_OF(trace_modules::kNetAccessLine);

// The thread starts here, so time-outs may be armed as soon as the service exists.
CLineTimerService::CLineTimerService() : CAppThread(8192, 0, "LineTimers", 0) { Start(); }

CLineTimerService::~CLineTimerService() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so the wait predicates in Run see it once the notify below wakes
        // them.
        m_stopping = true;
    }
    Stop(0);
    m_wake.notify_all();
    Join();
}

std::uint64_t CLineTimerService::Arm(std::uint32_t delayMs, CLineTimerClient* client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids start at 1 and only grow, so 0 is never returned. Keying the set on (time, id) keeps
    // time-outs due at the same moment apart and runs them in arming order.
    const std::uint64_t id = m_nextId++;
    const std::uint64_t due = platform::MonotonicMs() + delayMs;
    m_deadlines.emplace(due, id);
    m_pending.emplace(id, std::make_pair(due, client));
    // Makes Run look again at the earliest deadline, which may now be this one.
    m_changed = true;
    m_wake.notify_all();
    return id;
}

bool CLineTimerService::Cancel(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return false;
    // The stored due time finds the set entry, so both containers drop the time-out together.
    m_deadlines.erase(Deadline(found->second.first, id));
    m_pending.erase(found);
    return true;
}

bool CLineTimerService::CancelAndWait(std::uint64_t id) {
    const bool cancelled = Cancel(id);
    // On the service's thread any running action is the caller itself, so waiting for it would
    // never end.
    if (IsCurrentThread())
        return cancelled;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ran.wait(lock, [&] { return m_running != id || id == 0; });
    return cancelled;
}

std::size_t CLineTimerService::GetPendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

std::uint32_t CLineTimerService::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_bRun && !m_stopping) {
        m_changed = false;
        if (m_deadlines.empty()) {
            m_wake.wait(lock, [&] { return m_stopping || m_changed; });
            continue;
        }
        const Deadline first = *m_deadlines.begin();
        if (first.first > platform::MonotonicMs()) {
            platform::WaitUntil(lock, m_wake, first.first, [&] { return m_stopping || m_changed; });
            continue;
        }
        // Removed before the lock is released, so a Cancel during the action returns false and the
        // action runs once.
        CLineTimerClient* client = m_pending[first.second].second;
        m_pending.erase(first.second);
        m_deadlines.erase(m_deadlines.begin());
        // CancelAndWait waits while this id is running, until it is reset and m_ran is notified.
        m_running = first.second;
        lock.unlock();
        client->OnLineTimer(first.second);
        lock.lock();
        m_running = 0;
        m_ran.notify_all();
    }
    TRACE_INFO("CLineTimerService: stopped with %zu time-outs pending\n", m_pending.size());
    return 0;
}
