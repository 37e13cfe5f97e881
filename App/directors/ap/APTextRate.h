// CAPTextRate: how fast the texts of one console connection may go on to the other consoles:
// kBurst at once, then kPerSecond a second. A console that sends faster is slowed (its next
// request is read later), so that however fast it sends, its texts fill no other console's queue
// and keep no other work of the hub waiting.
//
// Threading: used by the connection's client thread only.
#pragma once

#include <cstdint>

class CAPTextRate {
public:
    static constexpr uint32_t kBurst = 64;
    static constexpr uint32_t kPerSecond = 32;

    // How many milliseconds a text asked for at nowMs (monotonic) waits before it goes on, 0 for
    // at once; the text is booked.
    [[nodiscard]] uint32_t DelayFor(uint64_t nowMs);

private:
    static constexpr uint64_t kIntervalUs = 1000000 / kPerSecond;

    // When the texts booked so far will all have gone on at the steady rate, in microseconds.
    uint64_t m_nDueUs = 0;
};
