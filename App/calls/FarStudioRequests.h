// CFarStudioRequests: the line manager's requests to studios of other hubs (rings, and the notices
// of drops, line states and free lines), sent off the "CApplication" pump so that a hub that
// answers slowly, or died and has not been declared dead yet, holds up none of this hub's calls.
// Each far hub's requests wait in a queue of their own and are sent in the order they were given,
// one ring and one notice at a time: a notice does not wait for the answer of a ring under way
// before it (the ring's answer, when it comes, is weighed against how the call stands then), but a
// ring waits for every request given before it. A small pool of workers (CHostWorkers, with
// kMaxWorkers places) takes the hubs in turn, one request each, so that a silent hub holds at
// most two workers and no place, and a crowd of far hubs that answer (every one a stranger until
// proven otherwise) costs no more threads than the places and the one that waits for a place. A
// worker that finds nothing to send for the idle time given at construction ends, with the reply
// socket it opened; a studio that unbinds (its hub died) takes its queued requests with it. The
// answer to a ring goes back to the application pump as a
// CFarRingAnswerMsg for the target given at construction.
//
// Threading and lifetime: owned by the line manager. Ring, the notices and Forget run on the
// application pump, where a request is built (it reads the line) before a worker sends it.
// GetWorkerCount may be called from any thread. Stop runs on the application pump or once it has
// stopped; it drops what is queued, ends every worker and joins it, so a request under way ends
// first (within its time-out). The answers are posted through the application, so
// DestroyApplication calls Stop before it lets the application go.
#pragma once

#include "foundation/HostWorkers.h"
#include "foundation/MessageTarget.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/PhoneNumber.h"
#include "objects/proxies/HStudioProxy.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

class CFarStudioRequests final {
public:
    // The most requests under way at once that have not run for the pool's slow time, however
    // many far hubs there are.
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
    // Tells the far studio the line's state, after every request given for its hub before.
    void UpdateLineState(const HStudioProxy& studio, const HPhoneLineBase& line, uint16_t state);
    // Tells the far studio the number's free and used lines when they differ from what it was
    // told last, after every request given for its hub before.
    void NotifyAvailability(const HStudioProxy& studio, const CPhoneNumber& number, int32_t available, int32_t used);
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

        bool IsRing() const { return answerSerial.has_value(); }
    };
    // A far hub's requests not yet sent, what of it a worker sends now, and which of its two
    // lanes (rings, notices) has a send given to the workers that has not run yet.
    struct HubQueue {
        std::deque<Job> jobs;
        bool ringUnderWay = false;
        bool noticeUnderWay = false;
        bool ringGiven = false;
        bool noticeGiven = false;

        // Whether the first request may be sent now.
        bool CanSendNext() const {
            return !jobs.empty() && !noticeUnderWay && !(jobs.front().IsRing() && ringUnderWay);
        }
        bool IsIdle() const { return jobs.empty() && !ringUnderWay && !noticeUnderWay && !ringGiven && !noticeGiven; }
    };

    void Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial);
    // Under m_mutex: when the hub's first request may be sent now, a send is given to the workers
    // in its lane, unless one waits there already.
    void GiveNextLocked(uint32_t hostId, HubQueue& queue);
    // On a worker: sends the hub's first request when it is of the lane and may be sent; the
    // queue may have changed since the send was given (a studio forgotten, the workers stopped).
    void SendNext(uint32_t hostId, bool ring);
    // Under m_mutex, after the hub's queue changed: its next request is given if it may be sent,
    // and the hub leaves the map once it is idle.
    void MoveOnLocked(std::map<uint32_t, HubQueue>::iterator found);
    // On a worker: sends the request and posts a ring's answer.
    void Perform(Job& job);
    // On a worker, after its request (a ring or a notice): the hub's next request is given if it
    // may be sent.
    void Finish(uint32_t hostId, bool ring);
    void Answer(uint32_t serial, int32_t position);

    CMsgTarget* m_pAnswerTarget;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex: the queued requests by far hub; a hub leaves the map when it is idle.
    std::map<uint32_t, HubQueue> m_queues;
    // Each hub's two lanes are two of the pool's hosts, so that a slow hub holds at most two
    // workers. Declared last: its workers end before the members their sends reach.
    CHostWorkers m_workers;
};
