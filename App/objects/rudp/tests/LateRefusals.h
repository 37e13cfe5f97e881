// LateRefusals: counts the requests that the endpoints of the process refuse as late (a request
// unread for kLateRequestMs, as on a starved machine, is refused "N" and its requester told), so
// that a test of what a lossy link costs can tell those from the exchanges that the link lost.
//
// Threading: one lives at a time, on the test's thread, and holds the process's R/UDP log
// callback while it lives; the endpoints' threads count through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "objects/rudp/RudpLog.h"

namespace rudp_test {

class LateRefusals {
public:
    LateRefusals() {
        s_count = 0;
        RudpSetLogCallback(&Count);
    }
    ~LateRefusals() { RudpSetLogCallback(nullptr); }
    LateRefusals(const LateRefusals&) = delete;
    LateRefusals& operator=(const LateRefusals&) = delete;

    // The requests refused as late so far.
    [[nodiscard]] uint32_t Get() const { return s_count.load(); }

private:
    static void Count(uint32_t, int32_t, const char* format, ...) {
        if (std::strstr(format, "Late request refused") != nullptr)
            ++s_count;
    }

    static inline std::atomic<uint32_t> s_count{0};
};

}  // namespace rudp_test
