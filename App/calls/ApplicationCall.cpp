// Work handed to the "CApplication" pump through a posted message, with the caller waiting.
#include "calls/ApplicationCall.h"

#include "calls/Application.h"
#include "foundation/Message.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// How often a waiting caller checks that the application still exists.
constexpr auto kCheckInterval = std::chrono::milliseconds(200);

// One piece of work and its completion. The pump's message holds the job through m_self until it
// is dispatched; the caller holds it while it waits.
class CAppJob final : public CMsgTarget {
public:
    explicit CAppJob(const std::function<void()>& work) : m_work(work) {}

    bool Dispatch(CAppMsg*) override {
        const std::shared_ptr<CAppJob> self = std::move(m_self);
        m_work();
        std::lock_guard<std::mutex> lock(m_lock);
        m_bDone = true;
        m_done.notify_all();
        return true;
    }

    std::shared_ptr<CAppJob> m_self;

    // Waits until the work has run; false when the application is gone first.
    bool Wait(const CApplication* application) {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_done.wait_for(lock, kCheckInterval, [this] { return m_bDone; })) {
            if (GetApplication() != application)
                return false;
        }
        return true;
    }

private:
    std::function<void()> m_work;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bDone = false;  // guarded by m_lock
};

}  // namespace

bool RunOnApplication(const std::function<void()>& work) {
    CApplication* application = GetApplication();
    if (application == nullptr || application->IsCurrentThread()) {
        work();
        return true;
    }
    auto job = std::make_shared<CAppJob>(work);
    job->m_self = job;
    application->PostId(job.get(), 0);
    return job->Wait(application);
}
