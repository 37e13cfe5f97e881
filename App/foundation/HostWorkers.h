// CHostWorkers: work for other hubs done off the caller's thread, so that one hub's silence
// delays no other hub's work. Each host's work waits in a queue of its own and is done one piece
// at a time in the order given; a pool of workers takes the hosts in turn, one piece each, the
// host that has waited longest first. At most the count given at construction (the places) do
// pieces that are still quick; a piece that has run for the slow time (its host has not answered
// within two tries of an exchange) keeps its worker but gives up its place, so that a host that
// falls silent holds only its own worker and the hosts that answer go ahead however many others
// fall silent at once. While hosts wait and every place is taken, one more worker waits to take
// the first place that a piece gives up. So a crowd of hosts that answer costs no more threads than
// the places and that one; a silent host costs one worker, up to kMostHeld of them. A worker that
// finds nothing to do for the idle time ends.
//
// Threading and lifetime: Add, Stop and GetWorkerCount may be called from any thread but a
// worker; the work runs on a worker with no lock held. Stop drops what is queued, and what is
// given while it runs, and joins every worker after the work under way; later work starts new
// workers. The destructor stops, so an
// owner whose members the work reaches stops its workers before those members go. What waits is
// bounded by the callers, who queue at most one piece per thing they ask.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CHostWorkers final {
public:
    static constexpr size_t kMostWorkers = 4;
    static constexpr std::chrono::milliseconds kWorkerIdle{2000};
    // How long a piece runs before it gives up its place: two tries of an R/UDP exchange, so that
    // a host that answers, even after a lost datagram, keeps it.
    static constexpr std::chrono::milliseconds kSlowAfter{500};
    // The most workers that pieces past the slow time may hold, beyond the places.
    static constexpr size_t kMostHeld = 32;
    using Work = std::function<void()>;

    explicit CHostWorkers(const char* threadName, size_t mostWorkers = kMostWorkers,
                          std::chrono::milliseconds workerIdle = kWorkerIdle,
                          std::chrono::milliseconds slowAfter = kSlowAfter);
    ~CHostWorkers();
    CHostWorkers(const CHostWorkers&) = delete;
    CHostWorkers& operator=(const CHostWorkers&) = delete;

    // Done on a worker after the host's work given before; dropped while Stop runs. A host is
    // whatever the caller's work is queued by: a hub's id, or a hub's id and a lane of its work.
    void Add(uint64_t host, Work work);
    // Drops what is queued (and what is given meanwhile) and ends the workers, after the work
    // under way.
    void Stop();
    // The workers whose threads have not ended.
    size_t GetWorkerCount() const;

private:
    class Worker;
    struct Job {
        uint64_t host = 0;
        Work work;
    };

    using Clock = std::chrono::steady_clock;

    // Under m_mutex: idle workers look again, and a worker is added for the hosts that wait when
    // none is idle and the threads allow.
    void WakeOrAddWorkerLocked(Clock::time_point now);
    // Under m_mutex: the pieces under way that have not yet run for the slow time, and those that
    // have.
    size_t QuickPiecesLocked(Clock::time_point now) const;
    size_t HeldPiecesLocked(Clock::time_point now) const;
    // Under m_mutex: whether a waiting host may be taken now (a place is free).
    bool HasPlaceLocked(Clock::time_point now) const;
    // Under m_mutex: when the first quick piece under way gives up its place; never when none runs.
    Clock::time_point NextPlaceLocked(Clock::time_point now) const;
    // On a worker: the next piece of the host that has waited longest; none when the worker is
    // to end (idle for too long, or stopping).
    std::optional<Job> Take(Worker& worker);
    // Under m_mutex: the worker takes the first waiting host's next piece.
    Job TakeLocked(Worker& worker, Clock::time_point now);
    // On a worker, after a piece: the host waits for a worker again if it has more.
    void Finish(Worker& worker, uint64_t host);

    const std::string m_threadName;
    const size_t m_nMostWorkers;
    const std::chrono::milliseconds m_workerIdle;
    const std::chrono::milliseconds m_slowAfter;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex: the queued work by host (a host leaves the map when its queue is empty
    // and no worker works for it); the hosts with queued work that no worker serves, in the order
    // they began to wait; the workers; those waiting for work; whether Stop runs.
    std::map<uint64_t, std::deque<Work>> m_queues;
    std::deque<uint64_t> m_waiting;
    std::vector<std::unique_ptr<Worker>> m_workers;
    size_t m_nIdle = 0;
    size_t m_nMade = 0;
    bool m_bStopping = false;
};
