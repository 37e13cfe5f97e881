// CFarStudioRequests: the line manager's ring and drop requests to studios of other hubs, sent
// off the "CApplication" pump so that a hub that answers slowly holds up none of this hub's
// rings. Each far hub's requests wait in a queue of their own and are sent one at a time in the
// order they were given; a small pool of workers (at most kMaxWorkers threads) takes the hubs in
// turn, one request each, so that a slow hub holds at most one worker and a crowd of far hubs
// (every one a stranger until proven otherwise) costs no more threads than the pool has. A
// worker that finds nothing to send for the idle time given at construction ends, with the
// reply socket it opened; a studio that unbinds (its hub died) takes its queued requests with it.
// The answer to a ring goes back to the application pump as a CFarRingAnswerMsg for the target
// given at construction.
//
// Threading and lifetime: owned by the line manager. Ring, Drop and Forget run on the
// application pump, where a request is built (it reads the line) before a worker sends it.
// GetWorkerCount may be called from any thread. Stop runs on the application pump or once it
// has stopped; it drops what is queued, ends every worker and joins it, so a request under way
// ends first (within its time-out). The answers are posted through the application, so
// DestroyApplication calls Stop before it lets the application go.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/MessageTarget.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/proxies/HStudioProxy.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CFarStudioRequests final {
public:
    // The most workers that run at once, however many far hubs there are.
    static constexpr size_t kMaxWorkers = 8;
    // How long a worker waits for a request before it ends.
    static constexpr std::chrono::milliseconds kWorkerIdle{2000};

    explicit CFarStudioRequests(CMsgTarget* answerTarget, std::chrono::milliseconds workerIdle = kWorkerIdle);
    ~CFarStudioRequests();
    CFarStudioRequests(const CFarStudioRequests&) = delete;
    CFarStudioRequests& operator=(const CFarStudioRequests&) = delete;

    // Rings the line on the far studio; its answer comes back with the serial.
    void Ring(const HStudioProxy& studio, const HPhoneLineBase& line, uint32_t serial);
    // Has the far studio drop the line, after every request given for its hub before.
    void Drop(const HStudioProxy& studio, const HPhoneLineBase& line);
    // Drops the requests queued for the studio, which is gone; a ring among them is answered at
    // once with no position. A request already under way ends within its time-out.
    void Forget(const HStudioProxy& studio);
    // Drops what is queued and ends the workers. Later requests start new workers.
    void Stop();

    // The answer of a ring whose far hub did not answer: the far studio may have rung or not.
    static constexpr int32_t kRingUnanswered = -2;

    // The workers whose threads have not ended.
    size_t GetWorkerCount() const;

private:
    // One request; an answer serial makes it a ring whose answer goes back.
    struct Job {
        HStudioProxy studio;
        CProxyRequest request;
        std::optional<uint32_t> answerSerial;
    };
    class Worker;

    void Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial);
    // Under m_mutex: a worker for a hub that waits, unless one is idle or the pool is full.
    void WakeOrAddWorkerLocked();
    // Under m_mutex: joins the workers that have ended.
    void ReapEndedWorkersLocked();
    // On a worker: the next request of the hub that has waited longest, once the worker is free;
    // none when the worker is to end (idle for too long, or stopping).
    std::optional<Job> Take(Worker& worker);
    // On a worker: sends the request and posts a ring's answer.
    void Perform(Job& job);
    // On a worker, after its request: the hub waits for a worker again if it has more.
    void Finish(uint32_t hostId);
    void Answer(uint32_t serial, int32_t position);

    CMsgTarget* m_pAnswerTarget;
    const std::chrono::milliseconds m_workerIdle;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex: the queued requests by far hub (a hub leaves the map when its queue is
    // empty and no worker sends for it); the hubs with queued requests that no worker serves, in
    // the order they began to wait; the workers; those waiting for work; whether Stop runs.
    std::map<uint32_t, std::deque<Job>> m_queues;
    std::deque<uint32_t> m_waiting;
    std::vector<std::unique_ptr<Worker>> m_workers;
    size_t m_nIdle = 0;
    bool m_bStopping = false;
};
