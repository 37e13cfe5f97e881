// StrangerFlood: a stranger's requests to an R/UDP service from 64 addresses of 127.3.0.0/16 (or as
// many as asked, from another first address), each naming its own port for the reply and never
// acknowledging one, for the tests and the benchmark of what such a flood costs the service and its
// other requesters.
//
// Threading: Send is called from one thread; Start runs kThreads threads of its own until Stop (or
// the destructor). A flood is sent a batch of datagrams per system call, never more than kAhead
// ahead of what the service served: a flood beyond what the service reads overflows its socket's
// queue, where the others' requests are lost with the stranger's, which no reply sender can help
// (a loaded machine serves fewer than it is sent).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Message.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/tests/AnsweringService.h"
#include "objects/rudp/tests/RudpDatagramBytes.h"
#include "platform/Socket.h"

namespace rudp_test {

class StrangerFlood {
public:
    static constexpr uint32_t kAddresses = 64;
    static constexpr uint32_t kAhead = 128;
    static constexpr uint32_t kThreads = 2;
    static constexpr size_t kBatch = 16;
    // The requests the service has served so far.
    using Served = std::function<uint32_t()>;

    // The flood of requests to port of 127.0.0.1, paced by what served counts, from the addresses
    // that follow firstAddress.
    StrangerFlood(uint16_t port, Served served, uint32_t addresses = kAddresses, uint32_t firstAddress = 0x7F030001)
        : m_served(std::move(served)), m_target(platform::MakeSockAddrIn(0x7F000001, port)), m_nAddresses(addresses) {
        CMessage request;
        m_bReady = request.SetIntByName("ARG_", 1);
        m_payload.resize(request.GetWireSize());
        m_bReady = m_bReady && request.Serialize(m_payload.data(), m_payload.size()) == m_payload.size();
        for (uint32_t i = 0; i < m_nAddresses; ++i) {
            const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Datagram);
            platform::SockAddrIn local;
            m_bReady = m_bReady && platform::BindSocket(socket, platform::MakeSockAddrIn(firstAddress + i, 0)) == 0 &&
                       platform::GetLocalAddress(socket, &local) == 0;
            m_senders.push_back(Sender{socket, platform::NetToHost16(local.port)});
        }
    }
    explicit StrangerFlood(const test_objects::AnsweringService& service)
        : StrangerFlood(service.Port(), [&service] { return service.Served(); }) {}
    ~StrangerFlood() {
        Stop();
        for (const Sender& sender : m_senders)
            static_cast<void>(platform::CloseSocket(sender.socket));
    }
    StrangerFlood(const StrangerFlood&) = delete;
    StrangerFlood& operator=(const StrangerFlood&) = delete;

    // Whether the request and every sender's socket were made.
    bool IsReady() const { return m_bReady; }
    // Sends count requests at once, the addresses in turn.
    void Send(int count) {
        for (int i = 0; i < count; ++i) {
            const Sender& sender = m_senders[m_nNext % m_nAddresses];
            const std::vector<uint8_t> request = Request(sender);
            static_cast<void>(platform::SendDatagram(sender.socket, m_target, request.data(), request.size()));
        }
    }
    // Sends perSecond requests a second from now on, for at most the while.
    void Start(int perSecond, std::chrono::milliseconds most) {
        m_flooding = true;
        m_started = std::chrono::steady_clock::now();
        m_nServedBefore = m_served();
        for (uint32_t t = 0; t < kThreads; ++t)
            m_threads.emplace_back([this, t, perSecond, most] { Flood(t, perSecond / kThreads, most); });
    }
    void Stop() {
        m_flooding = false;
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }
    // The record the requests carry.
    const std::vector<uint8_t>& Payload() const { return m_payload; }
    // The batches of the flood that the system did not take whole.
    int FailedSends() const { return m_nFailedSends.load(); }

private:
    struct Sender {
        platform::SocketHandle socket = platform::kInvalidSocket;
        uint16_t port = 0;
    };

    // The next request, from the sender.
    std::vector<uint8_t> Request(const Sender& sender) {
        const uint32_t number = ++m_nNext;
        return Datagram(kRudpLevel, kRudpKindRequest, number, m_payload, sender.port, 1, number);
    }

    // One thread's flood: its addresses in turn, a batch from each while requests are due and the
    // service keeps up.
    void Flood(uint32_t thread, int perSecond, std::chrono::milliseconds most) {
        int sent = 0;
        uint32_t next = thread;
        for (auto now = m_started; m_flooding && now - m_started < most; now = std::chrono::steady_clock::now()) {
            const auto due = std::chrono::duration_cast<std::chrono::microseconds>(now - m_started).count() *
                             perSecond / 1000000;
            for (size_t count = BatchDue(due - sent); count > 0; count = BatchDue(due - sent)) {
                SendBatch(m_senders[next], count);
                next = (next + kThreads) % m_nAddresses;
                sent += static_cast<int>(count);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // How many of the due requests may go in the next batch, kAhead of what the service served.
    size_t BatchDue(int64_t due) const {
        const int64_t room = static_cast<int64_t>(m_served() - m_nServedBefore) + kAhead - m_nFloodSent.load();
        return static_cast<size_t>(std::clamp<int64_t>(std::min(due, room), 0, kBatch));
    }
    void SendBatch(const Sender& sender, size_t count) {
        std::vector<uint8_t> requests[kBatch];
        platform::BatchDatagram batch[kBatch];
        for (size_t i = 0; i < count; ++i) {
            requests[i] = Request(sender);
            batch[i] = platform::BatchDatagram{m_target, requests[i].data(), requests[i].size(),
                                               static_cast<int>(requests[i].size())};
        }
        if (platform::SendDatagrams(sender.socket, batch, count) != static_cast<int>(count))
            ++m_nFailedSends;
        m_nFloodSent += static_cast<int>(count);
    }

    const Served m_served;
    platform::SockAddrIn m_target;
    const uint32_t m_nAddresses;
    std::vector<uint8_t> m_payload;
    bool m_bReady = false;
    std::vector<Sender> m_senders;
    std::atomic<uint32_t> m_nNext{0};
    std::atomic<bool> m_flooding{false};
    std::atomic<int> m_nFloodSent{0};
    std::atomic<int> m_nFailedSends{0};
    std::chrono::steady_clock::time_point m_started;
    uint32_t m_nServedBefore = 0;
    std::vector<std::thread> m_threads;
};

}  // namespace rudp_test
