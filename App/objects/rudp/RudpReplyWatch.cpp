// RudpReplyWatch: one thread answers what reaches the reply sockets between exchanges.
#include "objects/rudp/RudpReplyWatch.h"

#include "objects/rudp/RudpReplySocket.h"
#include "platform/SocketWatch.h"
#include "platform/ThreadStart.h"

#include <atomic>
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
        m_bStop = true;
        m_watch.Wake();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Join(CRudpReplySocket& socket, const InetSocket& handle) {
        std::lock_guard hold(m_lock);
        if (!m_watch.IsValid() || !m_watch.Add(handle.GetHandle(), &socket))
            return false;
        m_sockets.insert(&socket);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Leave(CRudpReplySocket& socket, const InetSocket& handle) {
        std::lock_guard hold(m_lock);
        if (m_sockets.erase(&socket) != 0)
            m_watch.Remove(handle.GetHandle());
    }

    platform::SocketWatch& Watch() { return m_watch; }

private:
    ReplyWatch() = default;

    void Run() {
        platform::RunThreadStartHooks();
        while (!m_bStop) {
            const std::vector<void*> ready = m_watch.Wait(platform::kWaitForever);
            std::lock_guard hold(m_lock);
            for (void* tag : ready) {
                auto* socket = static_cast<CRudpReplySocket*>(tag);
                if (m_sockets.count(socket) != 0)
                    socket->AnswerLate();
            }
        }
    }

    platform::SocketWatch m_watch;
    std::mutex m_lock;
    std::unordered_set<CRudpReplySocket*> m_sockets;  // guarded by m_lock
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace

bool RudpWatchJoin(CRudpReplySocket& socket, const InetSocket& handle) {
    return ReplyWatch::Instance().Join(socket, handle);
}

void RudpWatchLeave(CRudpReplySocket& socket, const InetSocket& handle) { ReplyWatch::Instance().Leave(socket, handle); }

void RudpWatchArm(CRudpReplySocket& socket, const InetSocket& handle) {
    static_cast<void>(ReplyWatch::Instance().Watch().Arm(handle.GetHandle(), &socket));
}

void RudpWatchDisarm(CRudpReplySocket& socket, const InetSocket& handle) {
    static_cast<void>(ReplyWatch::Instance().Watch().Disarm(handle.GetHandle(), &socket));
}
