// The latency counters that the benchmarks report: p50 and p99 of what one run recorded.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench_support {

// Sorts samples and sets the "p50_us" and "p99_us" counters of state to the samples at those
// ranks divided by perMicrosecond (1 for samples in microseconds, 1000 for nanoseconds); sets
// nothing when there are no samples. flags are the counters' (kAvgThreads where every
// benchmark thread reports its own samples).
template <typename Sample>
void ReportPercentiles(benchmark::State& state, std::vector<Sample>& samples, double perMicrosecond = 1.0,
                       benchmark::Counter::Flags flags = benchmark::Counter::kDefaults) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
        return static_cast<double>(samples[rank]) / perMicrosecond;
    };
    state.counters["p50_us"] = benchmark::Counter(at(0.50), flags);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), flags);
}

}  // namespace bench_support
