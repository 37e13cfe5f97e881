// The peer of the R/UDP request-reply benchmark: the same exchange (a small request, its reply)
// over ENet's reliable channel on loopback, one client and server pair per benchmark thread, so
// that 8 threads are 8 independent pairs. The R/UDP figures are in rudp_bench.
#include "objects/net/tests/FreePort.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr size_t kRequestSize = 31;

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

// A server that answers each packet with the same bytes, on a thread of its own, and a client
// connected to it; both on loopback.
class EnetPair {
public:
    EnetPair() {
        InitializeOnce();
        const ENetAddress address = Address(test_objects::FreeUdpPort());
        m_pServer = enet_host_create(&address, 1, 1, 0, 0);
        m_pClient = enet_host_create(nullptr, 1, 1, 0, 0);
        if (m_pServer == nullptr || m_pClient == nullptr)
            return;
        m_thread = std::thread([this] { Serve(); });
        m_pPeer = enet_host_connect(m_pClient, &address, 1, 0);
        ENetEvent event;
        m_bConnected = m_pPeer != nullptr && enet_host_service(m_pClient, &event, 2000) > 0 &&
                       event.type == ENET_EVENT_TYPE_CONNECT;
    }
    ~EnetPair() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pClient != nullptr)
            enet_host_destroy(m_pClient);
        if (m_pServer != nullptr)
            enet_host_destroy(m_pServer);
    }
    EnetPair(const EnetPair&) = delete;
    EnetPair& operator=(const EnetPair&) = delete;

    bool IsConnected() const { return m_bConnected; }

    // One request and its reply; false when none came within a second.
    bool Exchange() {
        uint8_t request[kRequestSize] = {3, 'R', 1, 7};
        enet_peer_send(m_pPeer, 0, enet_packet_create(request, sizeof request, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(m_pClient);
        ENetEvent event;
        while (enet_host_service(m_pClient, &event, 1000) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            enet_packet_destroy(event.packet);
            return true;
        }
        return false;
    }

private:
    void Serve() {
        while (!m_bStop) {
            ENetEvent event;
            if (enet_host_service(m_pServer, &event, 1) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            ENetPacket* reply =
                enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
            enet_peer_send(event.peer, 0, reply);
            enet_packet_destroy(event.packet);
            enet_host_flush(m_pServer);
        }
    }

    ENetHost* m_pServer = nullptr;
    ENetHost* m_pClient = nullptr;
    ENetPeer* m_pPeer = nullptr;
    bool m_bConnected = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

void BM_EnetRequestReply(benchmark::State& state) {
    EnetPair pair;
    if (!pair.IsConnected()) {
        state.SkipWithError("no ENet connection");
        return;
    }
    std::vector<double> micros;
    int64_t failed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        failed += pair.Exchange() ? 0 : 1;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        auto at = [&](double fraction) { return micros[static_cast<size_t>(fraction * (micros.size() - 1))]; };
        state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    }
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnetRequestReply)->Threads(1)->Threads(8)->MinTime(2.0)->UseRealTime();

}  // namespace
