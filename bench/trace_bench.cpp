// The cost of tracing: a line whose module nobody wants, and lines per second
// into a daily log file from 1, 4 and 16 threads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "foundation/LogFileSink.h"
#include "foundation/Trace.h"

TRACE_MODULE(95, "TraceBench");

namespace {

// A log-file sink with this file's module on, in a folder of its own that is
// removed at exit.
class BenchLog {
public:
    BenchLog() : m_folder(std::filesystem::temp_directory_path() / "tovra-trace-bench") {
        std::filesystem::remove_all(m_folder);
        m_sink.EnableModule(kTraceModuleOfThisFile, true);
        m_ready = m_sink.Open(m_folder.c_str());
    }
    ~BenchLog() {
        m_sink.Close();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool Ready() const { return m_ready; }
    void Disable() { m_sink.EnableModule(kTraceModuleOfThisFile, false); }
    void Enable() { m_sink.EnableModule(kTraceModuleOfThisFile, true); }

private:
    std::filesystem::path m_folder;
    CLogFileSink m_sink;
    bool m_ready = false;
};

BenchLog& Log() {
    static BenchLog log;
    return log;
}

void BM_TraceLineModuleOff(benchmark::State& state) {
    Log().Disable();
    int value = 0;
    for (auto _ : state) {
        TRACE_INFO("CBench::Run: value %d\n", value);
        benchmark::DoNotOptimize(++value);
    }
    Log().Enable();
}
BENCHMARK(BM_TraceLineModuleOff);

void BM_TraceLineToLogFile(benchmark::State& state) {
    if (!Log().Ready()) {
        state.SkipWithError("the log file could not be opened");
        return;
    }
    int value = 0;
    for (auto _ : state) {
        TRACE_INFO("CBench::Run: thread %d value %d\n", state.thread_index(), value);
        ++value;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceLineToLogFile)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace
