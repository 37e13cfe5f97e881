// The cost of switching one duplex crosspoint through the audio system thread: a connect and a
// disconnect posted to it, switched on a simulated Varix device, and an acknowledgement posted
// behind them that the caller waits for. Beside it, the bare hand-off: the same three messages
// posted to a pump whose target does nothing with them. Counters: p50 and p99 of one round
// trip in microseconds; items per second is round trips per second.
#include "HubAudio/AudioManagers.h"
#include "HubAudio/AudioSysThread.h"
#include "HubAudio/Varix.h"
#include "HubAudio/VarixMan.h"
#include "bench/Percentiles.h"
#include "foundation/MessagePool.h"
#include "platform/Event.h"
#include "testing/TempRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sets its event when dispatched: the acknowledgement behind the audio messages.
class Ack final : public CAppMsg, public CMsgTarget {
public:
    Ack() : CAppMsg(99) { Set(0, this); }
    bool Dispatch(CAppMsg*) override {
        done.Set();
        return true;
    }
    platform::Event done{platform::EventReset::kAuto, false};
};

// A target that takes the audio messages and does nothing with them.
class Idle final : public CMsgTarget {
public:
    bool Dispatch(CAppMsg*) override { return true; }
};

void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& latenciesNs) {
    if (latenciesNs.empty())
        return;
    bench_support::ReportPercentiles(state, latenciesNs, 1000.0);
    state.SetItemsProcessed(state.iterations());
}

int64_t Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void BM_SwitchThroughAudioThread(benchmark::State& state) {
    testing_support::TempRoot root;
    std::ofstream(root.Path() / "varix.conf") << "devices 1\n";
    CAudioManagers managers;
    if (OpenVarixs() != 1) {
        state.SkipWithError("no Varix device");
        return;
    }
    AudioSysStart();
    Route64* a = GetVarix(0)->GetChannel(0);
    Route64* b = GetVarix(0)->GetChannel(1);
    Ack ack;
    std::vector<int64_t> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        AudioSysConnect(a, b);
        AudioSysDisconnect(a);
        GetAudioSysThread()->Post(&ack);
        ack.done.Wait();
        latencies.push_back(Since(start));
    }
    AudioSysStop();
    CloseVarixs();
    ReportPercentiles(state, latencies);
}
BENCHMARK(BM_SwitchThroughAudioThread)->UseRealTime();

void BM_BarePumpHandOff(benchmark::State& state) {
    CMessagePump pump(100, 5000, 0, "BareHandOff");
    TMessagePool<CAudioSysMsg> pool;
    Idle idle;
    pump.Start();
    Ack ack;
    std::vector<int64_t> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int32_t id : {CAudioSysMsg::kConnect, CAudioSysMsg::kDisconnect}) {
            CAudioSysMsg* message = pool.Get();
            message->Set(id, &idle);
            pump.Post(message);
        }
        pump.Post(&ack);
        ack.done.Wait();
        latencies.push_back(Since(start));
    }
    pump.StopAndWait();
    pump.ReturnQueued();
    ReportPercentiles(state, latencies);
}
BENCHMARK(BM_BarePumpHandOff)->UseRealTime();

}  // namespace
