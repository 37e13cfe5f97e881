// RudpReplyWatch: one thread answers what reaches the reply sockets between exchanges.
#include "objects/rudp/RudpReplyWatch.h"

#include "objects/rudp/RudpReplySocket.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/ThreadStart.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

class ReplyWatch {
public:
    static ReplyWatch& Instance() {
        static ReplyWatch watch;
        return watch;
    }

    ~ReplyWatch() {
        {
            std::lock_guard hold(m_lock);
            m_bStop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Join(CRudpReplySocket& socket) {
        std::lock_guard hold(m_lock);
        m_sockets.insert(&socket);
        if (!m_thread.joinable())
            m_thread = platform::StartThread([this] { Run(); });
        m_changed.notify_all();
    }

    void Leave(CRudpReplySocket& socket) {
        std::lock_guard hold(m_lock);
        m_sockets.erase(&socket);
    }

    void ExchangeEnded() {
        m_nLastEnded.store(platform::SystemMonotonicMs());
        if (!m_bAsleep.load())
            return;
        std::lock_guard hold(m_lock);
        m_changed.notify_all();
    }

private:
    ReplyWatch() = default;

    void Run() {
        static_cast<void>(platform::SetCurrentThreadName("ReplyWatch"));
        std::unique_lock hold(m_lock);
        while (!m_bStop) {
            m_bAsleep.store(true);
            if (IsIdle())
                m_changed.wait(hold);
            m_bAsleep.store(false);
            m_changed.wait_for(hold, std::chrono::milliseconds(kLateReplyLookMs));
            for (CRudpReplySocket* socket : m_sockets)
                socket->AnswerLate();
        }
    }

    // No exchange ended lately, or no socket to look at (m_lock held, after m_bAsleep was set,
    // so that an exchange that ends now either is seen here or wakes the wait).
    bool IsIdle() const {
        return !m_bStop &&
               (m_sockets.empty() || platform::SystemMonotonicMs() - m_nLastEnded.load() >= kLateReplyWindowMs);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_set<CRudpReplySocket*> m_sockets;  // guarded by m_lock
    bool m_bStop = false;                             // guarded by m_lock
    std::atomic<uint64_t> m_nLastEnded{0};            // steady ms of the last exchange's end
    std::atomic<bool> m_bAsleep{false};               // the watch waits for an exchange to end
    std::thread m_thread;
};

}  // namespace

void RudpWatchJoin(CRudpReplySocket& socket) { ReplyWatch::Instance().Join(socket); }

void RudpWatchLeave(CRudpReplySocket& socket) { ReplyWatch::Instance().Leave(socket); }

void RudpWatchExchangeEnded() { ReplyWatch::Instance().ExchangeEnded(); }
