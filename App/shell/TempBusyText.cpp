// The line manager's temporary-busy counters on the console.
#include "shell/TempBusyText.h"

#include "calls/LineManager.h"

// Each atomic counter is loaded separately, so the three values need not come from one instant.
void PrintTempBusyCounters(CCommandOutput& output) {
    const TempBusyCounters& counters = CLineManager::GetTempBusyCounters();
    (void)output.Puts("Line Manager TempBusy counters:\n");
    (void)output.Printf("Activates=%10d, ", static_cast<int>(counters.activates.load()));
    (void)output.Printf("Rejects=%10d, ", static_cast<int>(counters.rejects.load()));
    (void)output.Printf("Deactivates=%10d ", static_cast<int>(counters.deactivates.load()));
    (void)output.Puts("\n");
}

// Each counter is stored as zero separately. An increment landing between two stores survives in
// the counter not yet cleared.
void ResetTempBusyCounters() {
    TempBusyCounters& counters = CLineManager::GetTempBusyCounters();
    counters.activates = 0;
    counters.rejects = 0;
    counters.deactivates = 0;
}
