// AnsweringService: a service for the R/UDP tests and benchmarks on 127.0.0.1 that answers every
// request ("RES_" = "ARG_" + 1, the request's id kept) on a thread of its own, through a reply
// sender of its own, as a hub's services do: from the service's port, on its thread.
//
// It keeps what it was told became of each reply, by the request's "ARG_", delivered as the
// delivery given counts it.
//
// Threading: the service thread runs from construction to destruction; Port, Served and
// Outcomes may be called from any thread. The observer, when given, runs on the service thread for every
// request before it is answered.
#pragma once

#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace test_objects {

class AnsweringService {
public:
    using Observer = std::function<void(const CMessage& request)>;

    explicit AnsweringService(Observer observer = nullptr, RudpDelivery delivery = RudpDelivery::Acknowledged)
        : m_observer(std::move(observer)), m_delivery(delivery) {
        // A port the system picks as it binds: one looked up first could be taken by another
        // test's socket before the bind.
        if (m_service.OpenOnAnyPort())
            m_port = m_service.GetLocalPort();
        m_replySender.Start();
        m_service.SetReplySender(&m_replySender);
        m_thread = std::thread([this] { Serve(); });
    }
    ~AnsweringService() {
        m_stop = true;
        m_service.Interrupt();
        m_thread.join();
        // No outcome is told once the sender has stopped: none reaches the outcomes destroyed next.
        m_replySender.Stop();
    }
    AnsweringService(const AnsweringService&) = delete;
    AnsweringService& operator=(const AnsweringService&) = delete;

    // The service port; 0 when the service could not be opened.
    uint16_t Port() const { return m_port; }
    // Requests delivered so far.
    uint32_t Served() const { return m_served.load(); }
    CRudpReplySender::Counts GetReplyCounts() const { return m_replySender.GetCounts(); }
    // Replies the sender holds now, in flight or waiting.
    size_t GetRepliesHeld() const { return m_replySender.GetHeld(); }
    // Waits, at most within, until the sender holds no reply (each is acknowledged or given up);
    // the replies it holds then.
    size_t AwaitRepliesSettled(std::chrono::milliseconds within) const {
        const auto watchdog = std::chrono::steady_clock::now() + within;
        while (GetRepliesHeld() != 0 && std::chrono::steady_clock::now() < watchdog)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return GetRepliesHeld();
    }
    // What the sender told of the replies so far, by the request's "ARG_": delivered or not,
    // in the order told.
    std::map<int, std::vector<bool>> Outcomes() const {
        std::lock_guard hold(m_outcomesLock);
        return m_outcomes;
    }
    // The statistics of the service's endpoint, which counts the replies sent from its port.
    RudpPortCounters GetServiceCounters() const { return m_service.GetStats().Snapshot(); }

private:
    void Serve() {
        CMessage request;
        while (!m_stop) {
            if (!m_service.WaitForMsg(&request, -1))
                continue;
            if (m_observer)
                m_observer(request);
            CMessage reply;
            reply.SetId(request.GetId());
            reply.CopyReplyHeader(&request);
            const int argument = request.GetIntByTagString("ARG_");
            static_cast<void>(reply.SetIntByName("RES_", argument + 1));
            static_cast<void>(m_replySender.Send(
                reply, m_service.GetReplyRoute(),
                [this, argument](bool delivered) {
                    std::lock_guard hold(m_outcomesLock);
                    m_outcomes[argument].push_back(delivered);
                },
                m_delivery));
            m_served.fetch_add(1);
        }
    }

    Observer m_observer;
    const RudpDelivery m_delivery;
    uint16_t m_port = 0;
    CRudpServer m_service{"Answering"};
    CRudpReplySender m_replySender;
    std::atomic<uint32_t> m_served{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_outcomesLock;
    std::map<int, std::vector<bool>> m_outcomes;  // guarded by m_outcomesLock
    std::thread m_thread;
};

}  // namespace test_objects
