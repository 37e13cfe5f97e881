// R/UDP request-reply on 127.0.0.1: round trip (p50, p99) and requests per
// second, on a clean path and through relays that lose 5 % of the datagrams
// each way; every service answers through a reply sender from its own port, as
// the hub's services do, and every requesting thread takes its replies on its
// own reply socket. Three shapes of 8 clients: threads of one hub on one
// service (each request borrows a client from the hub's pool), hubs of their
// own on one service (a client each), and independent pairs of hubs. A plain
// UDP ping-pong beside it is the floor; the peer library's figures, in the same
// shapes, are in enet_bench, run beside it by make bench. And how many requests
// a second a service reads of a stranger's flood from 64 addresses that never
// acknowledges, beside a plain socket that reads and answers one at a time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentiles.h"
#include "objects/net/InetSocket.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySocket.h"
#include "objects/rudp/SvcClientMap.h"
#include "objects/rudp/tests/AnsweringService.h"
#include "objects/rudp/tests/StrangerFlood.h"
#include "testing/UdpRelay.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

using test_objects::AnsweringService;

testing_support::UdpFaults Loss(double share, uint32_t seed) {
    testing_support::UdpFaults faults;
    faults.m_drop = share;
    faults.m_seed = seed;
    return faults;
}

// The far side, built once: the service and the lossy relays in front of it (5 % and 20 % of the
// datagrams lost each way), which carry the replies and every acknowledgement too; and one use
// of the client pool, which a hub holds for its whole life, so that its clients are kept between
// requests.
class Rig {
public:
    static Rig& Instance() {
        static Rig rig;
        return rig;
    }
    ~Rig() { SvcClientMap::Release(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    CHostEndpoint Target(bool lossy) const {
        return CHostEndpoint(kLoopback, lossy ? m_lossyRelay.Port() : m_service.Port());
    }
    CHostEndpoint HeavyLossTarget() const { return CHostEndpoint(kLoopback, m_heavyLossRelay.Port()); }

private:
    Rig() { SvcClientMap::GetInstance(); }

    AnsweringService m_service;
    testing_support::UdpRelay m_lossyRelay{m_service.Port(), Loss(0.05, 5),
                                           testing_support::UdpRelay::ReplyPorts::ThroughRelay};
    testing_support::UdpRelay m_heavyLossRelay{m_service.Port(), Loss(0.2, 6),
                                               testing_support::UdpRelay::ReplyPorts::ThroughRelay};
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

// Runs the request-reply loop of one benchmark thread; ask makes one request and tells whether
// it was answered as it should be.
void RequestReplyLoop(benchmark::State& state, const std::function<bool(const CMessage&, CMessage&)>& ask) {
    if (RudpThreadReplySocket() == nullptr) {
        state.SkipWithError("no reply socket");
        return;
    }
    Latencies latencies;
    int64_t failed = 0;
    int32_t argument = 0;
    for (auto _ : state) {
        CMessage request;
        request.SetId(1000);
        (void)request.SetIntByName("ARG_", ++argument);
        CMessage reply;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = ask(request, reply);
        latencies.Add(std::chrono::steady_clock::now() - start);
        failed += answered && reply.GetIntByTagString("RES_") == argument + 1 ? 0 : 1;
    }
    latencies.Report(state);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kDefaults);
}

// A client of the benchmark thread's own, asking the target.
void OwnClientLoop(benchmark::State& state, const CHostEndpoint& target) {
    CRudpClient client(("Bench" + std::to_string(state.thread_index())).c_str(), 2000);
    if (!client.Open(false, nullptr, 0)) {
        state.SkipWithError("the client did not open");
        return;
    }
    RequestReplyLoop(state, [&](const CMessage& request, CMessage& reply) {
        return client.Request(target, &request, &reply, nullptr, 0);
    });
}

// Client threads of one hub: each request borrows a client from the hub's pool, as the hub's
// requests do. Arg 0: clean, 1: lossy relays.
void BM_RudpRequestReply(benchmark::State& state) {
    const bool lossy = state.range(0) != 0;
    const CHostEndpoint target = Rig::Instance().Target(lossy);
    RequestReplyLoop(state, [&](const CMessage& request, CMessage& reply) {
        const BorrowedSvcClient client(0);
        return client.Get() != nullptr && client.Get()->Request(target, &request, &reply, nullptr, 2000);
    });
}
BENCHMARK(BM_RudpRequestReply)->ArgName("lossy")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->MinTime(2.0)->UseRealTime();

// Each benchmark thread a hub of its own with a client of its own, all asking the one service:
// the shape of the peer's clients on one server.
void BM_RudpRequestReplyHubs(benchmark::State& state) {
    OwnClientLoop(state, Rig::Instance().Target(state.range(0) != 0));
}
BENCHMARK(BM_RudpRequestReplyHubs)->ArgName("lossy")->Arg(0)->Arg(1)->Threads(8)->MinTime(2.0)->UseRealTime();

// Eight threads of one hub through a link that loses 20 % of the datagrams each way, 250
// exchanges each: "failed" counts the requests not answered, where four tries each would fail
// fewer than 1 in 400.
void BM_RudpHeavyLoss(benchmark::State& state) {
    const CHostEndpoint target = Rig::Instance().HeavyLossTarget();
    RequestReplyLoop(state, [&](const CMessage& request, CMessage& reply) {
        const BorrowedSvcClient client(0);
        return client.Get() != nullptr && client.Get()->Request(target, &request, &reply, nullptr, 2000);
    });
}
BENCHMARK(BM_RudpHeavyLoss)->Threads(8)->Iterations(250)->UseRealTime();

// Each benchmark thread a pair of hubs of its own, one asking and one answering: the shape of
// the peer's independent pairs on both sides.
void BM_RudpRequestReplyPairs(benchmark::State& state) {
    AnsweringService service;
    OwnClientLoop(state, CHostEndpoint(kLoopback, service.Port()));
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
    // The datagrams answered so far.
    uint32_t Answered() const { return m_answered.load(); }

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
                if (length > 0 && m_socket.SendTo(&from, bytes, length) == length)
                    ++m_answered;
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
    std::atomic<uint32_t> m_answered{0};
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

// Floods port with a stranger's requests as fast as served counts them (never more than the
// flood's few ahead, so that none is lost in the socket's queue); each iteration is
// kServedEachTime of them served, so items per second is the requests read and answered a second.
void FloodLoop(benchmark::State& state, uint16_t port, const rudp_test::StrangerFlood::Served& served) {
    constexpr uint32_t kServedEachTime = 1000;
    rudp_test::StrangerFlood flood(port, served);
    if (!flood.IsReady()) {
        state.SkipWithError("the flood's sockets did not open");
        return;
    }
    flood.Start(10'000'000, std::chrono::minutes(10));
    for (auto _ : state) {
        const uint32_t target = served() + kServedEachTime;
        const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (served() < target && std::chrono::steady_clock::now() < watchdog)
            std::this_thread::yield();
        if (served() < target) {
            state.SkipWithError("the flood was not served");
            break;
        }
    }
    flood.Stop();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kServedEachTime);
    state.counters["failed_sends"] = flood.FailedSends();
}

// A service and its reply sender under a stranger's flood from 64 addresses that never
// acknowledges: every reply takes one of the places that unproven destinations share, and is
// tried four times unless a newer one takes its place.
void BM_RudpServiceReadsAStrangersFlood(benchmark::State& state) {
    const test_objects::AnsweringService service;
    FloodLoop(state, service.Port(), [&service] { return service.Served(); });
}
BENCHMARK(BM_RudpServiceReadsAStrangersFlood)->MinTime(2.0)->UseRealTime();

// Beside it, the same flood on a plain socket that reads one datagram a system call and answers it
// once.
void BM_UdpEchoReadsAStrangersFlood(benchmark::State& state) {
    FloodLoop(state, Echo::Instance().Port(), [] { return Echo::Instance().Answered(); });
}
BENCHMARK(BM_UdpEchoReadsAStrangersFlood)->MinTime(2.0)->UseRealTime();

}  // namespace
