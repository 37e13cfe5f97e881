// The peer of the R/UDP request-reply benchmark: the same exchange (a small request, its reply)
// over ENet's reliable channel on loopback, in two shapes: one client and server pair per
// benchmark thread, so that 8 threads are 8 independent pairs; and every benchmark thread a
// client host of its own connected to one shared server host on one thread, the shape of R/UDP's
// clients on one service. The R/UDP figures are in rudp_bench.
#include "bench/Percentiles.h"
#include "objects/net/tests/FreePort.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr size_t kRequestSize = 31;
constexpr size_t kSharedServerPeers = 64;

void InitializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0)
            std::abort();
    });
}

ENetAddress Address(uint16_t port) {
    ENetAddress address;
    address.host = ENET_HOST_TO_NET_32(kLoopback);
    address.port = port;
    return address;
}

// A server host on a thread of its own that answers each packet with the same bytes, run as
// ENet's servers are: it blocks in the service call until traffic comes (looking at its stop
// flag every kStopLookMs), handles every event already received before it flushes its replies
// once, and goes back to the blocking call.
class EnetServer {
public:
    explicit EnetServer(size_t peers) {
        InitializeOnce();
        m_address = Address(test_objects::FreeUdpPort());
        m_pHost = enet_host_create(&m_address, peers, 1, 0, 0);
        if (m_pHost != nullptr)
            m_thread = std::thread([this] { Serve(); });
    }
    ~EnetServer() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pHost != nullptr)
            enet_host_destroy(m_pHost);
    }
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    bool IsUp() const { return m_pHost != nullptr; }
    const ENetAddress& GetAddress() const { return m_address; }

private:
    static constexpr uint32_t kStopLookMs = 100;

    void Serve() {
        while (!m_bStop) {
            ENetEvent event;
            if (enet_host_service(m_pHost, &event, kStopLookMs) <= 0)
                continue;
            do
                Answer(event);
            while (enet_host_check_events(m_pHost, &event) > 0);
            enet_host_flush(m_pHost);
        }
    }

    static void Answer(const ENetEvent& event) {
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            return;
        enet_peer_send(event.peer, 0,
                       enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        enet_packet_destroy(event.packet);
    }

    ENetAddress m_address{};
    ENetHost* m_pHost = nullptr;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A client host connected to a server.
class EnetClient {
public:
    explicit EnetClient(const EnetServer& server) {
        m_pHost = enet_host_create(nullptr, 1, 1, 0, 0);
        if (m_pHost == nullptr || !server.IsUp())
            return;
        m_pPeer = enet_host_connect(m_pHost, &server.GetAddress(), 1, 0);
        ENetEvent event;
        m_bConnected = m_pPeer != nullptr && enet_host_service(m_pHost, &event, 2000) > 0 &&
                       event.type == ENET_EVENT_TYPE_CONNECT;
    }
    ~EnetClient() {
        if (m_bConnected) {
            enet_peer_disconnect_now(m_pPeer, 0);
            enet_host_flush(m_pHost);
        }
        if (m_pHost != nullptr)
            enet_host_destroy(m_pHost);
    }
    EnetClient(const EnetClient&) = delete;
    EnetClient& operator=(const EnetClient&) = delete;

    bool IsConnected() const { return m_bConnected; }

    // One request and its reply; false when none came within a second.
    bool Exchange() {
        uint8_t request[kRequestSize] = {3, 'R', 1, 7};
        enet_peer_send(m_pPeer, 0, enet_packet_create(request, sizeof request, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(m_pHost);
        ENetEvent event;
        while (enet_host_service(m_pHost, &event, 1000) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            enet_packet_destroy(event.packet);
            return true;
        }
        return false;
    }

private:
    ENetHost* m_pHost = nullptr;
    ENetPeer* m_pPeer = nullptr;
    bool m_bConnected = false;
};

// Exchanges until the benchmark ends and reports round trips as rudp_bench does.
void ExchangeLoop(benchmark::State& state, EnetClient& client) {
    if (!client.IsConnected()) {
        state.SkipWithError("no ENet connection");
        return;
    }
    std::vector<double> micros;
    int64_t failed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        failed += client.Exchange() ? 0 : 1;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    bench_support::ReportPercentiles(state, micros, 1.0, benchmark::Counter::kAvgThreads);
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed));
    state.SetItemsProcessed(state.iterations());
}

// One server per benchmark thread.
void BM_EnetRequestReply(benchmark::State& state) {
    EnetServer server(1);
    EnetClient client(server);
    ExchangeLoop(state, client);
}
BENCHMARK(BM_EnetRequestReply)->Threads(1)->Threads(8)->MinTime(2.0)->UseRealTime();

// One server for all benchmark threads, made by the first thread to arrive, with room for the
// clients of every run.
void BM_EnetRequestReplyOneServer(benchmark::State& state) {
    static std::mutex lock;
    static std::unique_ptr<EnetServer> server;
    {
        std::lock_guard hold(lock);
        if (!server)
            server = std::make_unique<EnetServer>(kSharedServerPeers);
    }
    EnetClient client(*server);
    ExchangeLoop(state, client);
}
BENCHMARK(BM_EnetRequestReplyOneServer)->Threads(1)->Threads(8)->MinTime(2.0)->UseRealTime();

}  // namespace
