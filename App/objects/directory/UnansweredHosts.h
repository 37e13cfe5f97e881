// CUnansweredHosts: the hosts that leave this hub's requests unanswered, and since when, so that
// an unanswered request is said at the level it calls for. Slow is not dead: a host that stalls
// for a moment (its process stopped, its machine paused or swapping) leaves a request or two
// unanswered and comes back, and nobody has to act on that. A host that has left every request
// unanswered for kLastingMs, with none answered in between, stays unanswering while it may still
// advertise (its peers would otherwise have taken it for dead by then): that needs an operator.
// A run of unanswered requests ends at the host's next answered one, or once it has left none
// unanswered for kQuietMs.
//
// Keeps at most kMostHosts hosts, each with two times; a host beyond them takes the place of the
// one whose last unanswered request is oldest. Only hosts that this hub sent requests to are
// kept, so a stranger's datagrams cannot fill it.
//
// Threading: any thread may call; the table has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class CUnansweredHosts {
public:
    static constexpr uint64_t kLastingMs = 15000;
    static constexpr uint64_t kQuietMs = 60000;
    static constexpr size_t kMostHosts = 64;

    // The process's table, which every request to another hub reports to.
    static CUnansweredHosts& Instance();

    // A request to the host went unanswered at `nowMs` (a monotonic time): whether the host has
    // left its requests unanswered for kLastingMs or more, so that an operator must act.
    [[nodiscard]] bool Unanswered(uint32_t hostId, uint64_t nowMs);
    // The host answered a request: its run of unanswered requests, if any, ends.
    void Answered(uint32_t hostId);

private:
    struct SRun {
        uint64_t firstMs = 0;  // the first unanswered request of the run
        uint64_t lastMs = 0;   // the last one
    };

    void MakeRoomLocked();

    std::mutex m_lock;
    std::map<uint32_t, SRun> m_runs;  // guarded by m_lock
};
