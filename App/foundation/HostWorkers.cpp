// CHostWorkers: the hosts' queues and the pool of workers that takes them in turn.
#include "foundation/HostWorkers.h"

#include "foundation/AppThread.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kStackSize = 5000;

}  // namespace

// One thread of the pool: it does work until its owner lets it end.
class CHostWorkers::Worker final : public CAppThread {
public:
    Worker(CHostWorkers& owner, const std::string& name) : CAppThread(kStackSize, 0, name.c_str(), 0), m_owner(owner) {}
    ~Worker() override { Join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    uint32_t Run() override {
        while (std::optional<Job> job = m_owner.Take(*this)) {
            job->work();
            // The work's captures go before the host is free again.
            job->work = nullptr;
            m_owner.Finish(*this, job->host);
        }
        return 0;
    }

    // Set under the owner's lock when the worker takes no more work.
    bool ended = false;
    // Under the owner's lock: when the piece under way began; none between pieces.
    std::optional<Clock::time_point> busySince;

private:
    CHostWorkers& m_owner;
};

CHostWorkers::CHostWorkers(const char* threadName, size_t mostWorkers, std::chrono::milliseconds workerIdle,
                           std::chrono::milliseconds slowAfter)
    : m_threadName(threadName),
      m_nMostWorkers(std::max<size_t>(mostWorkers, 1)),
      m_workerIdle(workerIdle),
      m_slowAfter(slowAfter) {}

CHostWorkers::~CHostWorkers() { Stop(); }

void CHostWorkers::Add(uint64_t host, Work work) {
    std::lock_guard hold(m_mutex);
    // Given while Stop runs, the work goes with what was queued: a queue made now would outlive
    // the hosts Stop forgot, and a worker ending its piece would take it for its own.
    if (m_bStopping)
        return;
    const auto [queue, added] = m_queues.try_emplace(host);
    queue->second.push_back(std::move(work));
    if (!added)
        return;
    m_waiting.push_back(host);
    WakeOrAddWorkerLocked(Clock::now());
}

void CHostWorkers::WakeOrAddWorkerLocked(Clock::time_point now) {
    m_wake.notify_all();
    // Each waiting host wants a worker of its own while the threads allow: the places, the pieces
    // that gave theirs up, and one to wait for the next place.
    if (m_waiting.size() <= m_nIdle)
        return;
    // An ended worker no longer needs the lock: joining it here waits only for its return.
    std::erase_if(m_workers, [](const std::unique_ptr<Worker>& worker) { return worker->ended; });
    const size_t held = std::min(HeldPiecesLocked(now), kMostHeld);
    if (m_workers.size() >= m_nMostWorkers + held + 1)
        return;
    m_workers.push_back(std::make_unique<Worker>(*this, m_threadName + std::to_string(m_nMade++ % m_nMostWorkers)));
    m_workers.back()->Start();
}

size_t CHostWorkers::QuickPiecesLocked(Clock::time_point now) const {
    return static_cast<size_t>(std::count_if(m_workers.begin(), m_workers.end(), [&](const auto& worker) {
        return worker->busySince && now - *worker->busySince < m_slowAfter;
    }));
}

size_t CHostWorkers::HeldPiecesLocked(Clock::time_point now) const {
    return static_cast<size_t>(std::count_if(m_workers.begin(), m_workers.end(), [&](const auto& worker) {
        return worker->busySince && now - *worker->busySince >= m_slowAfter;
    }));
}

bool CHostWorkers::HasPlaceLocked(Clock::time_point now) const { return QuickPiecesLocked(now) < m_nMostWorkers; }

CHostWorkers::Clock::time_point CHostWorkers::NextPlaceLocked(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const std::unique_ptr<Worker>& worker : m_workers) {
        if (worker->busySince && *worker->busySince + m_slowAfter > now)
            next = std::min(next, *worker->busySince + m_slowAfter);
    }
    return next;
}

std::optional<CHostWorkers::Job> CHostWorkers::Take(Worker& worker) {
    std::unique_lock hold(m_mutex);
    ++m_nIdle;
    Clock::time_point idleSince = Clock::now();
    while (!m_bStopping) {
        const Clock::time_point now = Clock::now();
        if (!m_waiting.empty() && HasPlaceLocked(now)) {
            --m_nIdle;
            return TakeLocked(worker, now);
        }
        // A worker that waits for a place is not idle.
        if (!m_waiting.empty())
            idleSince = now;
        else if (now - idleSince >= m_workerIdle)
            break;
        m_wake.wait_until(hold, m_waiting.empty() ? idleSince + m_workerIdle : NextPlaceLocked(now));
    }
    --m_nIdle;
    worker.ended = true;
    return std::nullopt;
}

CHostWorkers::Job CHostWorkers::TakeLocked(Worker& worker, Clock::time_point now) {
    const uint64_t host = m_waiting.front();
    m_waiting.pop_front();
    std::deque<Work>& queue = m_queues[host];
    Job job{host, std::move(queue.front())};
    queue.pop_front();
    worker.busySince = now;
    // The hosts still waiting want a worker that waits for the next place.
    if (!m_waiting.empty())
        WakeOrAddWorkerLocked(now);
    return job;
}

void CHostWorkers::Finish(Worker& worker, uint64_t host) {
    std::lock_guard hold(m_mutex);
    worker.busySince.reset();
    // The place is free for a worker that waits for one.
    m_wake.notify_all();
    const auto queue = m_queues.find(host);
    if (queue == m_queues.end())
        return;
    if (queue->second.empty()) {
        m_queues.erase(queue);
        return;
    }
    // The worker that finishes takes the host that has waited longest, this one or another.
    m_waiting.push_back(host);
}

void CHostWorkers::Stop() {
    std::vector<std::unique_ptr<Worker>> workers;
    std::map<uint64_t, std::deque<Work>> dropped;
    {
        std::lock_guard hold(m_mutex);
        m_bStopping = true;
        dropped.swap(m_queues);
        m_waiting.clear();
        workers.swap(m_workers);
        m_wake.notify_all();
    }
    // Each worker ends after the work it is doing; the destructors join them.
    workers.clear();
    std::lock_guard hold(m_mutex);
    m_bStopping = false;
}

size_t CHostWorkers::GetWorkerCount() const {
    std::lock_guard hold(m_mutex);
    return static_cast<size_t>(std::count_if(m_workers.begin(), m_workers.end(),
                                             [](const std::unique_ptr<Worker>& worker) { return !worker->ended; }));
}
