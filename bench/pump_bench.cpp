// Benchmarks of CMessagePump: dispatch throughput and post-to-dispatch
// latency (p50 and p99 as counters) with 1 and 4 producing threads.
#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "platform/Event.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TimedMsg : public CAppMsg {
public:
    TimedMsg() : CAppMsg(1) {}
    Clock::time_point posted;
    platform::Event* answer = nullptr;  // set after dispatch when not null
};

// Counts messages, records their latency and wakes the waiters.
class BenchTarget : public CMsgTarget {
public:
    bool Dispatch(CAppMsg* message) override {
        auto* timed = static_cast<TimedMsg*>(message);
        if (m_recordLatency) {
            const auto latency = Clock::now() - timed->posted;
            std::lock_guard lock(m_mutex);
            m_latenciesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(latency).count());
        }
        if (timed->answer != nullptr)
            timed->answer->Set();
        if (++m_dispatched == m_expected)
            batchDone.Set();
        return true;
    }

    void ExpectBatch(uint64_t count) {
        m_dispatched = 0;
        m_expected = count;
    }
    void RecordLatency() { m_recordLatency = true; }

    // Sets the p50 and p99 counters (microseconds) from what was recorded.
    void ReportPercentiles(benchmark::State& state) {
        std::lock_guard lock(m_mutex);
        if (m_latenciesNs.empty())
            return;
        std::sort(m_latenciesNs.begin(), m_latenciesNs.end());
        auto at = [this](double fraction) {
            return static_cast<double>(
                       m_latenciesNs[static_cast<size_t>(fraction * double(m_latenciesNs.size() - 1))]) /
                   1000.0;
        };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }

    platform::Event batchDone{platform::EventReset::kAuto, false};

private:
    std::atomic<uint64_t> m_dispatched{0};
    std::atomic<uint64_t> m_expected{0};
    bool m_recordLatency = false;
    std::mutex m_mutex;
    std::vector<int64_t> m_latenciesNs;  // guarded by m_mutex
};

void Post(CMessagePump& pump, TMessagePool<TimedMsg>& pool, BenchTarget& target, platform::Event* answer) {
    TimedMsg* message = pool.Get();
    message->Set(1, &target);
    message->answer = answer;
    message->posted = Clock::now();
    pump.Post(message);
}

// Every producer posts its share of a batch as fast as it can.
void BM_PumpThroughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kBatch = 20000;
    const int perProducer = kBatch / producers;
    TMessagePool<TimedMsg> pool;
    BenchTarget target;
    CMessagePump pump(100, 5000, 0, "BenchPump");
    pump.Start();
    for (auto _ : state) {
        target.ExpectBatch(uint64_t(perProducer) * producers);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < perProducer; ++i)
                    Post(pump, pool, target, nullptr);
            });
        for (std::thread& thread : threads)
            thread.join();
        target.batchDone.Wait(platform::kInfinite);
    }
    pump.StopAndWait();
    state.SetItemsProcessed(state.iterations() * perProducer * producers);
}
BENCHMARK(BM_PumpThroughput)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

// Every producer posts one message and waits for its dispatch before the next,
// so the latency is the pump's wake-up and hand-over, not a backlog.
void BM_PumpLatency(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kPerProducer = 2000;
    TMessagePool<TimedMsg> pool;
    BenchTarget target;
    target.RecordLatency();
    CMessagePump pump(100, 5000, 0, "BenchPump");
    pump.Start();
    for (auto _ : state) {
        target.ExpectBatch(uint64_t(kPerProducer) * producers);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                platform::Event answer(platform::EventReset::kAuto, false);
                for (int i = 0; i < kPerProducer; ++i) {
                    Post(pump, pool, target, &answer);
                    answer.Wait(platform::kInfinite);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        target.batchDone.Wait(platform::kInfinite);
    }
    pump.StopAndWait();
    state.SetItemsProcessed(state.iterations() * kPerProducer * producers);
    target.ReportPercentiles(state);
}
BENCHMARK(BM_PumpLatency)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
