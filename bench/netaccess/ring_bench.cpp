// Ring-to-callback latency through the simulated board: the far end writes a
// SETUP_IND, a port's driver thread reads and dispatches it, and the line's
// state callback runs; p50 and p99 as counters, beside the floor of one
// message handed to a pump thread and dispatched there.
#include "NetAccess/NetCardMgr.h"
#include "bench/Percentiles.h"
#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "platform/Event.h"
#include "platform/Registry.h"
#include "platform/boards/SimNetwork.h"
#include "testing/TempRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Wakes the benchmark when the watched line rings and when it is idle again.
class RingSink : public CLineEventSink {
public:
    void PHFmessage_send(const NetLineEvent& event) override {
        if (event.line != watched || event.kind != kLineEventStateChange)
            return;
        if (event.newState == net_line_state::kInRinging)
            rang.Set();
        if (event.newState == net_line_state::kIdle)
            idle.Set();
    }
    const CNetLine* watched = nullptr;
    platform::Event rang{platform::EventReset::kAuto, false};
    platform::Event idle{platform::EventReset::kAuto, false};
};

// A T1 board with two PRI ports, up and idle, its registry in memory.
class RunningBoard {
public:
    RunningBoard() {
        platform::SetRegistryFile(m_registry);
        platform::SimNetworkConfig config;
        config.boards = {platform::SimBoardConfig{platform::SimBoardType::kT1, 2, platform::SimCircuit::kPri, "bench"}};
        static_cast<void>(platform::SimNetwork::Instance().Configure(config));
        const auto images = m_root.Path() / "C" / "WINNT" / "system32" / "orvikTovra" / "images";
        std::filesystem::create_directories(images);
        std::ofstream(images / "naii.0") << "image";
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        line = m_manager->GetBoard(0)->GetPort(0)->GetLine(0);
        for (int i = 0; i < 10000 && line->GetLineState() != net_line_state::kIdle; ++i)
            platform::Sleep(1);
    }
    ~RunningBoard() {
        m_manager.reset();
        platform::SetRegistryFile("");
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(m_registry + suffix);
    }
    CNetPHTline* line = nullptr;

private:
    testing_support::TempRoot m_root;
    const std::string m_registry = "/dev/shm/tovra-ring-bench-" + std::to_string(::getpid()) + ".db";
    std::unique_ptr<CNetCardMgr> m_manager;
};

void BM_RingToLineCallback(benchmark::State& state) {
    RunningBoard board;
    RingSink sink;
    sink.watched = board.line;
    SetLineEventSink(&sink);
    std::vector<std::int64_t> latencies;
    std::string error;
    for (auto _ : state) {
        std::uint32_t bchan = 1;
        const auto rung = Clock::now();
        if (!platform::SimNetwork::Instance().Ring(0, 0, &bchan, "201", "5551234", false, &error) ||
            sink.rang.Wait(5000) != platform::kWaitObject0) {
            state.SkipWithError("the ring did not reach the line");
            break;
        }
        latencies.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - rung).count());
        // Rejected busy; the far end's release brings the line back to idle.
        static_cast<void>(board.line->accept(0));
        if (sink.idle.Wait(5000) != platform::kWaitObject0) {
            state.SkipWithError("the line did not come back to idle");
            break;
        }
    }
    SetLineEventSink(nullptr);
    bench_support::ReportPercentiles(state, latencies, 1000.0);
}
BENCHMARK(BM_RingToLineCallback)->UseRealTime()->Iterations(2000);

class TimedMsg : public CAppMsg {
public:
    TimedMsg() : CAppMsg(1) {}
    Clock::time_point posted;
};

class FloorTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        latencies.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - static_cast<TimedMsg*>(message)->posted)
                .count());
        done.Set();
        return true;
    }
    std::vector<std::int64_t> latencies;
    platform::Event done{platform::EventReset::kAuto, false};
};

// The floor: one message posted to a pump thread and dispatched there.
void BM_PumpHandOffFloor(benchmark::State& state) {
    FloorTarget target;
    TMessagePool<TimedMsg> pool;
    CMessagePump pump(100, 0, 0, "BenchPump");
    pump.Start();
    for (auto _ : state) {
        TimedMsg* message = pool.Get();
        message->Set(1, &target);
        message->posted = Clock::now();
        pump.Post(message);
        target.done.Wait(5000);
    }
    pump.StopAndWait();
    bench_support::ReportPercentiles(state, target.latencies, 1000.0);
}
BENCHMARK(BM_PumpHandOffFloor)->UseRealTime()->Iterations(2000);

}  // namespace
