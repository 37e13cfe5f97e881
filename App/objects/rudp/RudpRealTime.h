// RudpRealTimeMs: the real time, in milliseconds, of the process-wide reply threads. Replies and
// their late copies go over real sockets, and these threads outlive every test clock, so they never
// read the installed one.
#pragma once

#include <chrono>
#include <cstdint>

inline uint64_t RudpRealTimeMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
