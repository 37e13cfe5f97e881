// CFarStudioRequests: the queues of the far hubs, the pool of workers that send their requests,
// and the answers to rings.
#include "calls/FarStudioRequests.h"

#include "calls/Application.h"
#include "calls/PhoneLine.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The body is taken to be a CStudioProxy; every studio given here is a far studio's proxy.
CStudioProxy& ProxyOf(const HStudioProxy& studio) { return *static_cast<CStudioProxy*>(studio.GetBody()); }

// The pool's host for a hub's lane: its rings or its notices.
uint64_t LaneOf(uint32_t hostId, bool ring) { return (static_cast<uint64_t>(hostId) << 1) | (ring ? 1 : 0); }

}  // namespace

// The pool gets kMaxWorkers places and the idle time after which a worker without a request ends.
CFarStudioRequests::CFarStudioRequests(CMsgTarget* answerTarget, std::chrono::milliseconds workerIdle)
    : m_pAnswerTarget(answerTarget), m_workers("FarStudio", kMaxWorkers, workerIdle) {}

// Stop here joins the workers while the queues and the answer target still exist.
CFarStudioRequests::~CFarStudioRequests() { Stop(); }

void CFarStudioRequests::Ring(const HStudioProxy& studio, const HPhoneLineBase& line, uint32_t serial) {
    Send(studio, ProxyOf(studio).MakeRingRequest(line), serial);
}

void CFarStudioRequests::Drop(const HStudioProxy& studio, const HPhoneLineBase& line) {
    Send(studio, ProxyOf(studio).MakeDropRequest(line), std::nullopt);
}

void CFarStudioRequests::UpdateLineState(const HStudioProxy& studio, const HPhoneLineBase& line, uint16_t state) {
    Send(studio, ProxyOf(studio).MakeLineStateRequest(line, state), std::nullopt);
}

void CFarStudioRequests::NotifyAvailability(const HStudioProxy& studio, const CPhoneNumber& number, int32_t available,
                                            int32_t used) {
    // No request built means nothing to tell, and nothing is queued.
    if (std::optional<CProxyRequest> request = ProxyOf(studio).MakeAvailabilityRequest(number, available, used))
        Send(studio, std::move(*request), std::nullopt);
}

void CFarStudioRequests::Send(const HStudioProxy& studio, CProxyRequest request, std::optional<uint32_t> answerSerial) {
    const uint32_t hostId = studio.GetBody()->GetHostId();
    std::lock_guard hold(m_mutex);
    // The hub's queue is made on its first request; MoveOnLocked removes it once idle.
    HubQueue& queue = m_queues[hostId];
    queue.jobs.push_back(Job{studio, std::move(request), answerSerial});
    GiveNextLocked(hostId, queue);
}

void CFarStudioRequests::GiveNextLocked(uint32_t hostId, HubQueue& queue) {
    if (!queue.CanSendNext())
        return;
    const bool ring = queue.jobs.front().IsRing();
    // std::exchange sets the lane's given flag and returns the old one, so a second request behind
    // the first gives no second send: the send already given takes the front when it runs.
    if (std::exchange(ring ? queue.ringGiven : queue.noticeGiven, true))
        return;
    // The lane is the pool's host: host 5 has its rings on 11 and its notices on 10, so a slow hub
    // holds at most two workers.
    m_workers.Add(LaneOf(hostId, ring), [this, hostId, ring] { SendNext(hostId, ring); });
}

void CFarStudioRequests::SendNext(uint32_t hostId, bool ring) {
    std::optional<Job> job;
    {
        std::lock_guard hold(m_mutex);
        const auto found = m_queues.find(hostId);
        // The hub is gone (idle and erased, or swapped out by Stop), so the send has nothing to
        // do.
        if (found == m_queues.end())
            return;
        HubQueue& queue = found->second;
        (ring ? queue.ringGiven : queue.noticeGiven) = false;
        // The front may be blocked or of the other lane by now; then this worker sends nothing.
        if (queue.CanSendNext() && queue.jobs.front().IsRing() == ring) {
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
            (ring ? queue.ringUnderWay : queue.noticeUnderWay) = true;
        }
        // A notice behind a ring now under way need not wait for the ring's answer; and what a
        // forgotten studio left at the front may be of the other lane.
        MoveOnLocked(found);
    }
    if (!job)
        return;
    // The request is sent without the lock, so a slow hub holds only this worker and no other
    // hub's queue.
    Perform(*job);
    Finish(hostId, ring);
}

void CFarStudioRequests::Perform(Job& job) {
    if (job.answerSerial) {
        // A ring with no reply from the far hub is answered with kRingUnanswered.
        Answer(*job.answerSerial, ProxyOf(job.studio).SendRingRequest(job.request).value_or(kRingUnanswered));
        return;
    }
    ProxyOf(job.studio).SendNotice(job.request);
}

void CFarStudioRequests::Finish(uint32_t hostId, bool ring) {
    std::lock_guard hold(m_mutex);
    const auto found = m_queues.find(hostId);
    if (found == m_queues.end())
        return;
    HubQueue& queue = found->second;
    (ring ? queue.ringUnderWay : queue.noticeUnderWay) = false;
    MoveOnLocked(found);
}

void CFarStudioRequests::MoveOnLocked(std::map<uint32_t, HubQueue>::iterator found) {
    GiveNextLocked(found->first, found->second);
    // A hub with nothing queued, under way or given leaves the map, which thus holds only busy
    // hubs.
    if (found->second.IsIdle())
        m_queues.erase(found);
}

void CFarStudioRequests::Answer(uint32_t serial, int32_t position) {
    // With no application left, the answer is not posted.
    if (CApplication* application = GetApplication())
        application->PostFarRingAnswer(m_pAnswerTarget, serial, position);
}

void CFarStudioRequests::Forget(const HStudioProxy& studio) {
    const uint32_t hostId = studio.GetBody()->GetHostId();
    std::vector<Job> dropped;
    {
        std::lock_guard hold(m_mutex);
        const auto found = m_queues.find(hostId);
        if (found == m_queues.end())
            return;
        std::deque<Job>& jobs = found->second.jobs;
        // The stable partition keeps the order of what stays: [A ring, B notice, A notice] for
        // studio A leaves [B notice] and drops both of A's.
        const auto gone = std::stable_partition(jobs.begin(), jobs.end(),
                                                [&studio](const Job& job) { return job.studio != studio; });
        std::move(gone, jobs.end(), std::back_inserter(dropped));
        jobs.erase(gone, jobs.end());
        // A ring that went may have held a notice behind it.
        MoveOnLocked(found);
    }
    // Rings are answered after the lock is released, with kNoPosition, so no ring's waiter is left
    // without an answer.
    for (const Job& job : dropped) {
        if (job.answerSerial)
            Answer(*job.answerSerial, CPhoneLine::kNoPosition);
    }
}

void CFarStudioRequests::Stop() {
    std::map<uint32_t, HubQueue> dropped;
    {
        std::lock_guard hold(m_mutex);
        // With the queues swapped out, a send still given finds no hub in SendNext and Finish and
        // returns.
        dropped.swap(m_queues);
    }
    // Each worker ends after the request it is sending; a send given and not yet run is dropped.
    m_workers.Stop();
}

size_t CFarStudioRequests::GetWorkerCount() const { return m_workers.GetWorkerCount(); }
