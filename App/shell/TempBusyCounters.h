// The line manager's temporary-busy counters as the console reads and
// clears them. The line manager lives in a lower layer, so start-up hands
// its counters to the console here once the line manager exists; until then
// the console shows them as zero.
#pragma once

#include <cstdint>

struct STempBusyCounts {
    uint32_t activations = 0;
    uint32_t rejections = 0;
    uint32_t deactivations = 0;
};

class ITempBusyCounters {
public:
    [[nodiscard]] virtual STempBusyCounts Read() const = 0;
    virtual void Reset() = 0;

protected:
    ~ITempBusyCounters() = default;
};

// Any thread; null disconnects them again. The counters must stay alive
// until they are disconnected.
void SetTempBusyCounters(ITempBusyCounters* counters);
[[nodiscard]] STempBusyCounts ReadTempBusyCounters();
void ResetTempBusyCounters();
