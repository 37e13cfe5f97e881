// Benchmark of THashMap lookups in a map of 1,000 entries, hits and misses.
#include "foundation/HashMap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kEntries = 1000;

// Host ids and object indexes as the directory sees them: spread, not dense.
uint32_t KeyOf(uint32_t n) { return 0x0A000000u + n * 37u; }

void BM_HashMapLookup(benchmark::State& state) {
    const bool hits = state.range(0) != 0;
    THashMap<uint32_t, void*> map;
    for (uint32_t n = 0; n < kEntries; ++n)
        map.SetAt(KeyOf(n), reinterpret_cast<void*>(uintptr_t{n} + 1));
    std::vector<uint32_t> probes;
    for (uint32_t n = 0; n < kEntries; ++n)
        probes.push_back(hits ? KeyOf((n * 7919u) % kEntries) : KeyOf(n) + 1);

    size_t i = 0;
    for (auto _ : state) {
        void* value = nullptr;
        benchmark::DoNotOptimize(map.Lookup(probes[i], value));
        benchmark::DoNotOptimize(value);
        i = i + 1 == probes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapLookup)->ArgName("hit")->Arg(1)->Arg(0);

}  // namespace
