// The connection between the console and the line manager's temporary-busy
// counters.
#include "shell/TempBusyCounters.h"

#include <mutex>

namespace {

std::mutex g_countersLock;
ITempBusyCounters* g_pCounters = nullptr;  // guarded by g_countersLock

}  // namespace

void SetTempBusyCounters(ITempBusyCounters* counters) {
    std::lock_guard<std::mutex> guard(g_countersLock);
    g_pCounters = counters;
}

STempBusyCounts ReadTempBusyCounters() {
    std::lock_guard<std::mutex> guard(g_countersLock);
    return g_pCounters != nullptr ? g_pCounters->Read() : STempBusyCounts{};
}

void ResetTempBusyCounters() {
    std::lock_guard<std::mutex> guard(g_countersLock);
    if (g_pCounters != nullptr)
        g_pCounters->Reset();
}
