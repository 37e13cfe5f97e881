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
            m_owner.Finish(job->host);
        }
        return 0;
    }

    // Set under the owner's lock when the worker takes no more work.
    bool ended = false;

private:
    CHostWorkers& m_owner;
};

CHostWorkers::CHostWorkers(const char* threadName, size_t mostWorkers, std::chrono::milliseconds workerIdle)
    : m_threadName(threadName), m_nMostWorkers(std::max<size_t>(mostWorkers, 1)), m_workerIdle(workerIdle) {}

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
    WakeOrAddWorkerLocked();
}

void CHostWorkers::WakeOrAddWorkerLocked() {
    // Each waiting host wants a worker of its own while the pool has room.
    if (m_waiting.size() <= m_nIdle) {
        m_wake.notify_one();
        return;
    }
    // An ended worker no longer needs the lock: joining it here waits only for its return.
    std::erase_if(m_workers, [](const std::unique_ptr<Worker>& worker) { return worker->ended; });
    if (m_workers.size() >= m_nMostWorkers)
        return;
    m_workers.push_back(std::make_unique<Worker>(*this, m_threadName + std::to_string(m_nMade++ % m_nMostWorkers)));
    m_workers.back()->Start();
}

std::optional<CHostWorkers::Job> CHostWorkers::Take(Worker& worker) {
    std::unique_lock hold(m_mutex);
    ++m_nIdle;
    const bool found = m_wake.wait_for(hold, m_workerIdle, [this] { return m_bStopping || !m_waiting.empty(); }) &&
                       !m_bStopping;
    --m_nIdle;
    if (!found) {
        worker.ended = true;
        return std::nullopt;
    }
    const uint64_t host = m_waiting.front();
    m_waiting.pop_front();
    std::deque<Work>& queue = m_queues[host];
    Job job{host, std::move(queue.front())};
    queue.pop_front();
    return job;
}

void CHostWorkers::Finish(uint64_t host) {
    std::lock_guard hold(m_mutex);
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
