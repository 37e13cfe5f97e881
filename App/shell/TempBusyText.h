// The line manager's temporary-busy counters as the console shows and clears
// them ("RUDPStats", "RUDPStatsReset" and "board").
#pragma once

#include "TelnetServer/CommandContext.h"

// "Line Manager TempBusy counters:" and the three counters.
void PrintTempBusyCounters(CCommandOutput& output);
void ResetTempBusyCounters();
