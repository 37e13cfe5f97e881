// Benchmarks of CMessagePump: dispatch throughput and post-to-dispatch
// latency (p50 and p99 as counters) with 1 and 4 producing threads.
#include "bench/Percentiles.h"
#include "foundation/MessagePool.h"
#include "foundation/MessagePump.h"
#include "platform/Event.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
        bench_support::ReportPercentiles(state, m_latenciesNs, 1000.0);
    }

    platform::Event batchDone{platform::EventReset::kAuto, false};

private:
    std::atomic<uint64_t> m_dispatched{0};
    std::atomic<uint64_t> m_expected{0};
    bool m_recordLatency = false;
    std::mutex m_mutex;
    std::vector<int64_t> m_latenciesNs;  // guarded by m_mutex
};

// The pump under measurement, started for the life of the object; it dispatches every message
// to the message's own target.
class PumpQueue {
public:
    explicit PumpQueue(BenchTarget&) { m_pump.Start(); }
    ~PumpQueue() { m_pump.StopAndWait(); }

    void Post(TimedMsg* message) { m_pump.Post(message); }

    TMessagePool<TimedMsg> m_pool;

private:
    CMessagePump m_pump{100, 5000, 0, "BenchPump"};
};

// The peer: a plain queue under a mutex with a condition variable, drained by one consumer thread
// that runs the same target, measured with the same producers and batches as the pump.
class CondVarQueue {
public:
    explicit CondVarQueue(BenchTarget& target) : m_target(target), m_thread([this] { Drain(); }) {}
    ~CondVarQueue() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_ready.notify_one();
        m_thread.join();
    }

    void Post(TimedMsg* message) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(message);
        }
        m_ready.notify_one();
    }

private:
    void Drain() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            TimedMsg* message = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            m_target.Dispatch(message);
            message->ReleaseToOwner();
            lock.lock();
        }
    }

public:
    TMessagePool<TimedMsg> m_pool;

private:
    BenchTarget& m_target;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<TimedMsg*> m_queue;  // guarded by m_mutex
    bool m_stop = false;            // guarded by m_mutex
    std::thread m_thread;
};

// Posts one message stamped with the time, asking for `answer` to be set once it is dispatched.
template <typename Queue>
void PostTimed(Queue& queue, BenchTarget& target, platform::Event* answer) {
    TimedMsg* message = queue.m_pool.Get();
    message->Set(1, &target);
    message->answer = answer;
    message->posted = Clock::now();
    queue.Post(message);
}

// Every producer posts its share of a batch as fast as it can.
template <typename Queue>
void MeasureThroughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kBatch = 20000;
    const int perProducer = kBatch / producers;
    BenchTarget target;
    Queue queue(target);
    for (auto _ : state) {
        target.ExpectBatch(uint64_t(perProducer) * producers);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < perProducer; ++i)
                    PostTimed(queue, target, nullptr);
            });
        for (std::thread& thread : threads)
            thread.join();
        target.batchDone.Wait(platform::kInfinite);
    }
    state.SetItemsProcessed(state.iterations() * perProducer * producers);
}

// Every producer posts one message and waits for its dispatch before the next,
// so the latency is the queue's wake-up and hand-over, not a backlog.
template <typename Queue>
void MeasureLatency(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kPerProducer = 2000;
    BenchTarget target;
    target.RecordLatency();
    Queue queue(target);
    for (auto _ : state) {
        target.ExpectBatch(uint64_t(kPerProducer) * producers);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                platform::Event answer(platform::EventReset::kAuto, false);
                for (int i = 0; i < kPerProducer; ++i) {
                    PostTimed(queue, target, &answer);
                    answer.Wait(platform::kInfinite);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        target.batchDone.Wait(platform::kInfinite);
    }
    state.SetItemsProcessed(state.iterations() * kPerProducer * producers);
    target.ReportPercentiles(state);
}

void BM_PumpThroughput(benchmark::State& state) { MeasureThroughput<PumpQueue>(state); }
BENCHMARK(BM_PumpThroughput)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

void BM_PumpLatency(benchmark::State& state) { MeasureLatency<PumpQueue>(state); }
BENCHMARK(BM_PumpLatency)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

void BM_CondVarQueueThroughput(benchmark::State& state) { MeasureThroughput<CondVarQueue>(state); }
BENCHMARK(BM_CondVarQueueThroughput)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

void BM_CondVarQueueLatency(benchmark::State& state) { MeasureLatency<CondVarQueue>(state); }
BENCHMARK(BM_CondVarQueueLatency)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
