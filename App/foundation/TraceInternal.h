// What the parts of the trace facility share among themselves: the trace
// lock, the level counters and the delivery of a finished line to the sinks.
#pragma once

#include <cstdint>

#include "foundation/CritSect.h"

// Held from a line's header to the end of its delivery, and while the sink
// list or a registered sink's table changes. Never torn down.
extern CCritSect g_traceLock;

// Counter `module` + 1 (refused, with the assertion line, at 256).
void TraceRaiseLevel(uint32_t module);
// Counter `module` - 1, never below 0.
void TraceLowerLevel(uint32_t module);
// Hands a finished line to the sinks that want it; trace lock held.
void TraceDeliverLine(uint32_t module, const char* line);
