// CHostWorkers: work for other hubs done off the caller's thread, so that one hub's silence
// delays no other hub's work. Each host's work waits in a queue of its own and is done one piece
// at a time in the order given; a small pool of workers (at most the count given at
// construction) takes the hosts in turn, one piece each, the host that has waited longest first.
// A host that never answers holds at most one worker at a time, and a crowd of hosts (each a
// stranger until proven otherwise) costs no more threads than the pool has. A worker that finds
// nothing to do for the idle time ends.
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
    using Work = std::function<void()>;

    explicit CHostWorkers(const char* threadName, size_t mostWorkers = kMostWorkers,
                          std::chrono::milliseconds workerIdle = kWorkerIdle);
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

    // Under m_mutex: a worker for a host that waits, unless one is idle or the pool is full.
    void WakeOrAddWorkerLocked();
    // On a worker: the next piece of the host that has waited longest; none when the worker is
    // to end (idle for too long, or stopping).
    std::optional<Job> Take(Worker& worker);
    // On a worker, after a piece: the host waits for a worker again if it has more.
    void Finish(uint64_t host);

    const std::string m_threadName;
    const size_t m_nMostWorkers;
    const std::chrono::milliseconds m_workerIdle;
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
