// Benchmarks of writing and parsing a record of 20 mixed fields, with the heap
// allocations each costs counted by this program's own operator new.
#include "foundation/TaggedRecord.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// The replaced operators below pair malloc with free; g++ cannot see that
// once it inlines them and would warn about every delete in this program.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Counts every call to the replaced scalar operator new, from any thread; relaxed order is enough
// because only the total is read, before and after a benchmark loop.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counts the call, then takes the block from malloc. A size of zero asks for one byte so that the
// result is still a distinct block, and a null from malloc becomes std::bad_alloc.
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

// Array new goes through the scalar form, so it is counted exactly once as well.
void* operator new[](size_t size) { return ::operator new(size); }
// Every delete form releases with free to match the malloc above; the sized forms ignore the size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace {

// A request as the hub sends them: scalars, texts, arrays, an object reference and a nested record.
CTaggedRecord MakeRequest() {
    // Twenty top-level fields, one of them a nested record of three; nested is filled before
    // SetRecord takes it.
    CTaggedRecord record(16, 16);
    record.SetId(2005);
    const uint32_t objectRef[] = {3, 7, 12};
    const uint16_t timeslots[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t block[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03};
    CTaggedRecord nested(4, 4);
    nested.SetInt(MakeTag("KEY_"), 1);
    (void)nested.SetString(MakeTag("NAME"), "Studio A");
    nested.SetWord(MakeTag("COL_"), 3);

    record.SetInt(MakeTag("H_ID"), 3);
    record.SetInt(MakeTag("OBJT"), 7);
    record.SetInt(MakeTag("INDX"), 12);
    record.SetInt(MakeTag("RRFT"), 99);
    (void)record.SetString(MakeTag("PNUM"), "0049301234567");
    (void)record.SetString(MakeTag("NAME"), "Morning show caller");
    record.SetWord(MakeTag("POS_"), 4);
    record.SetWord(MakeTag("LINE"), 11);
    record.SetByte(MakeTag("HOLD"), 1);
    record.SetBoolFromInt(MakeTag("AIR_"), 0);
    (void)record.SetDwordArray(MakeTag("OREF"), 3, objectRef);
    (void)record.SetWordArray(MakeTag("TSLT"), 8, timeslots);
    (void)record.SetBlob(MakeTag("BLOB"), sizeof block, block);
    (void)record.SetRecord(MakeTag("SUB_"), &nested);
    record.SetInt(MakeTag("STAT"), 2);
    record.SetInt(MakeTag("TIME"), 123456);
    (void)record.SetString(MakeTag("TEXT"), "Line busy");
    record.SetWord(MakeTag("HYB_"), 2);
    record.SetByte(MakeTag("MUTE"), 0);
    record.SetInt(MakeTag("RES_"), 0);
    return record;
}

// The counter is global, so the difference covers every allocation in the program between the two
// reads, not only the record's; kAvgIterations divides it, e.g. 3000 allocations over 1000
// iterations reports 3.
void ReportPerRecord(benchmark::State& state, uint64_t allocationsBefore) {
    double allocations = static_cast<double>(g_allocations.load() - allocationsBefore);
    state.counters["allocs_per_record"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
}

void BM_SerializeRecord(benchmark::State& state) {
    const CTaggedRecord record = MakeRequest();
    // The buffer is sized and allocated before `before` is read, so its own allocation is not
    // counted and the loop measures Serialize alone.
    std::vector<uint8_t> buffer(record.GetWireSize());
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        size_t written = record.Serialize(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(written);
        // Makes the compiler treat the buffer writes as visible, so serializing cannot be dropped.
        benchmark::ClobberMemory();
    }
    ReportPerRecord(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_SerializeRecord);

void BM_ParseRecord(benchmark::State& state) {
    const CTaggedRecord record = MakeRequest();
    std::vector<uint8_t> wire(record.GetWireSize());
    // A short write would leave a partial record, so the benchmark skips rather than parse it.
    if (record.Serialize(wire.data(), wire.size()) != wire.size()) {
        state.SkipWithError("the request could not be written");
        return;
    }
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // Built inside the loop, so construction and its allocations count per record.
        CTaggedRecord parsed(16, 16);
        size_t used = parsed.Parse(wire.data(), wire.size());
        benchmark::DoNotOptimize(used);
    }
    ReportPerRecord(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ParseRecord);

}  // namespace
