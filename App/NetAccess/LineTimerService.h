// CLineTimerService: one-shot time-outs of the lines (dial and seize), kept
// in deadline order and run by one thread of the service.
//
// Threading and lifetime: any thread may Arm and Cancel. A time-out's action
// (CLineTimerClient::OnLineTimer) runs on the service's thread, one at a time,
// without any lock of the service held, so the action may take its port's
// lock and may arm or cancel timers. Cancel never waits; a client whose lock
// is held while the action waits for that lock must therefore check in the
// action that the id is still the one it armed. CancelAndWait also waits for
// an action of that id that is running, so that the client may be destroyed
// after it (never call it from the action itself or while holding a lock the
// action takes). Time follows the current clock (platform/Clock.h), so tests
// move a FakeClock instead of sleeping. The destructor stops and joins the
// thread; pending time-outs are dropped.
#pragma once

#include "foundation/AppThread.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

// What a time-out runs.
class CLineTimerClient {
public:
    // The time-out armed with this id has expired.
    virtual void OnLineTimer(std::uint64_t id) = 0;

protected:
    ~CLineTimerClient() = default;
};

class CLineTimerService : public CAppThread {
public:
    // Starts the service's thread.
    CLineTimerService();
    ~CLineTimerService() override;

    // Runs client's action once, delayMs from now. Returns the time-out's id,
    // never 0.
    std::uint64_t Arm(std::uint32_t delayMs, CLineTimerClient* client);
    // Drops a pending time-out; true when it was pending. An id of 0 or one
    // that has run is ignored.
    bool Cancel(std::uint64_t id);
    // Cancel, then waits while the action of this id runs on another thread.
    bool CancelAndWait(std::uint64_t id);

    // Time-outs armed and not yet run or cancelled.
    std::size_t GetPendingCount() const;

protected:
    std::uint32_t Run() override;

private:
    using Deadline = std::pair<std::uint64_t, std::uint64_t>;  // time, id

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a time-out was armed or the service stops
    std::condition_variable m_ran;   // an action has ended
    std::set<Deadline> m_deadlines;  // guarded by m_mutex
    std::map<std::uint64_t, std::pair<std::uint64_t, CLineTimerClient*>> m_pending;  // id -> (time, client)
    std::uint64_t m_nextId = 1;                                                      // guarded by m_mutex
    std::uint64_t m_running = 0;  // guarded by m_mutex: the id whose action runs
    bool m_changed = false;       // guarded by m_mutex
    bool m_stopping = false;      // guarded by m_mutex
};
