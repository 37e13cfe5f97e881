// CAPTextRate: the pace of one connection's texts.
#include "directors/ap/APTextRate.h"

#include <algorithm>

uint32_t CAPTextRate::DelayFor(uint64_t nowMs) {
    const uint64_t nowUs = nowMs * 1000;
    m_nDueUs = std::max(m_nDueUs, nowUs) + kIntervalUs;
    const uint64_t allowedUs = nowUs + kBurst * kIntervalUs;
    if (m_nDueUs <= allowedUs)
        return 0;
    // Rounds up: at one instant the 65th text is due 31250 µs past the allowance of 64, so it
    // waits 32 ms.
    return static_cast<uint32_t>((m_nDueUs - allowedUs + 999) / 1000);
}
