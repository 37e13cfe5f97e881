// The studio's queues of line indexes (ring, hold and ready-hold queues, the ring list).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>

using LineQueue = std::deque<int32_t>;

// Takes the line out of the queue; false when it was not in it.
inline bool RemoveLine(LineQueue& queue, int32_t line) {
    const auto found = std::find(queue.begin(), queue.end(), line);
    if (found == queue.end())
        return false;
    queue.erase(found);
    return true;
}

inline bool ContainsLine(const LineQueue& queue, int32_t line) {
    return std::find(queue.begin(), queue.end(), line) != queue.end();
}
