// RudpReplyWatch: one thread answers what reaches the reply sockets between exchanges.
#include "objects/rudp/RudpReplyWatch.h"

#include "objects/rudp/RudpReplySocket.h"
#include "platform/ThreadStart.h"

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
            m_thread = std::thread([this] { Run(); });
        m_changed.notify_all();
    }

    void Leave(CRudpReplySocket& socket) {
        std::lock_guard hold(m_lock);
        m_sockets.erase(&socket);
    }

private:
    ReplyWatch() = default;

    void Run() {
        platform::RunThreadStartHooks();
        std::unique_lock hold(m_lock);
        while (!m_bStop) {
            if (m_sockets.empty())
                m_changed.wait(hold);
            else
                m_changed.wait_for(hold, std::chrono::milliseconds(kLateReplyLookMs));
            for (CRudpReplySocket* socket : m_sockets)
                socket->AnswerLate();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_set<CRudpReplySocket*> m_sockets;  // guarded by m_lock
    bool m_bStop = false;                             // guarded by m_lock
    std::thread m_thread;
};

}  // namespace

void RudpWatchJoin(CRudpReplySocket& socket) { ReplyWatch::Instance().Join(socket); }

void RudpWatchLeave(CRudpReplySocket& socket) { ReplyWatch::Instance().Leave(socket); }
