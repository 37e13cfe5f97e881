// CTickTimer: a millisecond stopwatch on the system tick count, correct
// across the 32-bit wrap of the tick.
#pragma once

#include <cstdint>

// A value type: each user keeps its own and uses it from one thread at a time.
class CTickTimer {
public:
    CTickTimer() { Start(); }

    // Restarts the stopwatch; the tick count it started at.
    uint32_t Start();

    // Milliseconds since the last Start. The difference is taken in unsigned
    // 32-bit arithmetic, so a wrap of the tick count in between (every 49.7
    // days) still gives the true distance.
    uint32_t Elapsed();

private:
    uint32_t m_start = 0;
    uint32_t m_stop = 0;
    uint8_t m_running = 0;
};
