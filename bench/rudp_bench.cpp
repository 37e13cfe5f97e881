// R/UDP request-reply on 127.0.0.1: round trip (p50, p99) and requests per
// second, on a clean path and through relays that lose 5 % of the datagrams
// each way; every service answers through a reply sender as the hub's services
// do. Three shapes of 8 clients: threads of one hub on one service (their
// replies share the hub's reply endpoint), hubs of their own on one service,
// and independent pairs of hubs. A plain UDP ping-pong beside it is the floor;
// the peer library's figures, in the same shapes, are in enet_bench, run beside
// it by make bench.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentiles.h"
#include "objects/net/InetSocket.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplyEndpoint.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpServer.h"
#include "testing/UdpRelay.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

using test_objects::FreeUdpPort;

testing_support::UdpFaults FivePercentLoss(uint32_t seed) {
    testing_support::UdpFaults faults;
    faults.m_drop = 0.05;
    faults.m_seed = seed;
    return faults;
}

// Stops a loop thread of the rig: sets the flag, wakes the endpoint, joins.
void StopLoop(std::atomic<bool>& stop, CRudpSocket& endpoint, std::thread& thread) {
    stop = true;
    endpoint.Interrupt();
    thread.join();
}

// A service that answers every request ("RES_" = "ARG_" + 1) on a thread of its own, through a
// reply sender of its own as a hub's services do: from the service's port, on its thread.
class AnsweringService {
public:
    AnsweringService() {
        (void)m_service.Open(true, nullptr, m_port);
        m_service.SetReplySender(&m_replySender);
        (void)m_replySender.Start();
        m_thread = std::thread([this] { Serve(); });
    }
    ~AnsweringService() { StopLoop(m_stop, m_service, m_thread); }
    AnsweringService(const AnsweringService&) = delete;
    AnsweringService& operator=(const AnsweringService&) = delete;

    uint16_t Port() const { return m_port; }

private:
    void Serve() {
        CMessage request;
        while (!m_stop) {
            if (!m_service.WaitForMsg(&request, -1))
                continue;
            CMessage reply;
            reply.SetId(request.GetId());
            reply.CopyReplyHeader(&request);
            (void)reply.SetIntByName("RES_", request.GetIntByTagString("ARG_") + 1);
            (void)m_replySender.Send(reply, &m_service);
        }
    }

    uint16_t m_port = FreeUdpPort();
    CRudpServer m_service{"BenchService"};
    CRudpReplySender m_replySender;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The far side, built once: the service, the endpoint that takes this process's replies, and
// the lossy relays in front of both.
class Rig {
public:
    static Rig& Instance() {
        static Rig rig;
        return rig;
    }

    CHostEndpoint Target(bool lossy) const {
        return CHostEndpoint(kLoopback, lossy ? m_requestRelay->Port() : m_service.Port());
    }
    uint16_t ReplyPort(bool lossy) const { return lossy ? m_replyRelay->Port() : m_replyPort; }

private:
    Rig() {
        (void)m_replies.Start(m_replyPort);
        m_replyRelay = std::make_unique<testing_support::UdpRelay>(m_replyPort, FivePercentLoss(3));
        m_requestRelay = std::make_unique<testing_support::UdpRelay>(m_service.Port(), FivePercentLoss(5));
    }

    AnsweringService m_service;
    uint16_t m_replyPort = FreeUdpPort();
    CRudpReplyEndpoint m_replies;
    std::unique_ptr<testing_support::UdpRelay> m_replyRelay;
    std::unique_ptr<testing_support::UdpRelay> m_requestRelay;
};

// Round-trip times of one benchmark thread, reported as p50 and p99 (µs),
// averaged over the threads.
class Latencies {
public:
    void Add(std::chrono::steady_clock::duration took) {
        m_micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }

    void Report(benchmark::State& state) {
        if (m_micros.empty())
            return;
        bench_support::ReportPercentiles(state, m_micros, 1.0, benchmark::Counter::kAvgThreads);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    }

private:
    std::vector<double> m_micros;
};

// Runs the request-reply loop of one benchmark thread with a client whose replies come back on
// the port given.
void RequestReplyLoop(benchmark::State& state, const CHostEndpoint& target, uint16_t replyPort) {
    CRudpClient client(("Bench" + std::to_string(state.thread_index())).c_str(), 2000);
    if (!client.Open(false, nullptr, 0)) {
        state.SkipWithError("the client did not open");
        return;
    }
    client.SetReplyPort(replyPort);
    Latencies latencies;
    int64_t failed = 0;
    int32_t argument = 0;
    for (auto _ : state) {
        CMessage request;
        request.SetId(1000);
        (void)request.SetIntByName("ARG_", ++argument);
        CMessage reply;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = client.Request(target, &request, &reply, nullptr, 0);
        latencies.Add(std::chrono::steady_clock::now() - start);
        failed += answered && reply.GetIntByTagString("RES_") == argument + 1 ? 0 : 1;
    }
    latencies.Report(state);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kDefaults);
}

// Client threads of one hub: their replies share the hub's one reply endpoint, so they come one
// at a time, each after the acknowledgement of the one before. Arg 0: clean, 1: lossy relays.
void BM_RudpRequestReply(benchmark::State& state) {
    const bool lossy = state.range(0) != 0;
    Rig& rig = Rig::Instance();
    RequestReplyLoop(state, rig.Target(lossy), rig.ReplyPort(lossy));
}
BENCHMARK(BM_RudpRequestReply)->ArgName("lossy")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->MinTime(2.0)->UseRealTime();

// Each benchmark thread a hub of its own with its own reply endpoint (behind a lossy relay of
// its own when arg 1), all asking the one service: the shape of the peer's independent pairs on
// the requesting side.
void BM_RudpRequestReplyHubs(benchmark::State& state) {
    const bool lossy = state.range(0) != 0;
    CRudpReplyEndpoint replies;
    if (!replies.Start(0)) {
        state.SkipWithError("no reply endpoint");
        return;
    }
    std::unique_ptr<testing_support::UdpRelay> relay;
    if (lossy)
        relay = std::make_unique<testing_support::UdpRelay>(replies.GetPort(),
                                                            FivePercentLoss(11 + state.thread_index()));
    RequestReplyLoop(state, Rig::Instance().Target(lossy), lossy ? relay->Port() : replies.GetPort());
}
BENCHMARK(BM_RudpRequestReplyHubs)->ArgName("lossy")->Arg(0)->Arg(1)->Threads(8)->MinTime(2.0)->UseRealTime();

// Each benchmark thread a pair of hubs of its own, one asking and one answering: the shape of
// the peer's independent pairs on both sides.
void BM_RudpRequestReplyPairs(benchmark::State& state) {
    AnsweringService service;
    CRudpReplyEndpoint replies;
    if (!replies.Start(0)) {
        state.SkipWithError("no reply endpoint");
        return;
    }
    RequestReplyLoop(state, CHostEndpoint(kLoopback, service.Port()), replies.GetPort());
}
BENCHMARK(BM_RudpRequestReplyPairs)->Threads(8)->MinTime(2.0)->UseRealTime();

// The floor: a plain UDP echo of a datagram of the same size.
class Echo {
public:
    static Echo& Instance() {
        static Echo echo;
        return echo;
    }
    uint16_t Port() const { return m_port; }

private:
    Echo() {
        (void)m_socket.Create(false);
        (void)m_socket.Bind(0, nullptr);
        m_port = m_socket.GetLocalPort();
        m_thread = std::thread([this] {
            uint8_t bytes[64];
            CInetAddr from;
            while (!m_stop) {
                const int length = m_socket.ReceiveFrom(&from, bytes, sizeof bytes);
                if (length > 0)
                    (void)m_socket.SendTo(&from, bytes, length);
            }
        });
    }

    ~Echo() {
        m_stop = true;
        m_socket.Shutdown();
        m_thread.join();
    }

    InetSocket m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_UdpPingPong(benchmark::State& state) {
    const CInetAddr echo(kLoopback, Echo::Instance().Port());
    InetSocket socket;
    if (socket.Create(false) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    uint8_t ping[31] = {3, 'R', 1, 7};
    uint8_t pong[64];
    Latencies latencies;
    int64_t failed = 0;
    for (auto _ : state) {
        CInetAddr from;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = socket.SendTo(&echo, ping, sizeof ping) == static_cast<int>(sizeof ping) &&
                              socket.WaitForRead(1000) > 0 && socket.ReceiveFrom(&from, pong, sizeof pong) > 0;
        latencies.Add(std::chrono::steady_clock::now() - start);
        failed += answered ? 0 : 1;
    }
    latencies.Report(state);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_UdpPingPong)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
