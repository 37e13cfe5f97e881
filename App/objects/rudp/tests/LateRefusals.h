// LateRefusals: counts the requests that the endpoints of the process refuse as late (a request
// unread for kLateRequestMs, as on a starved machine, is refused "N" and its requester told), so
// that a test of what a lossy link costs can tell those from the exchanges that the link lost.
// Only the requests from the addresses of a network (and from one port, when one is named) are
// counted, so that a stranger's refused requests excuse no failure of the others.
//
// Threading: one lives at a time, on the test's thread, and holds the process's R/UDP log
// callback while it lives; the endpoints' threads count through it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/rudp/RudpLog.h"

namespace rudp_test {

class LateRefusals {
public:
    // Counts the refusals of requests from the addresses (host order) that match network under
    // mask, from the port when it is not 0.
    LateRefusals(uint32_t network, uint32_t mask, uint16_t port = 0) {
        s_count = 0;
        s_network = network;
        s_mask = mask;
        s_port = port;
        RudpSetLogCallback(&Count);
    }
    ~LateRefusals() { RudpSetLogCallback(nullptr); }
    LateRefusals(const LateRefusals&) = delete;
    LateRefusals& operator=(const LateRefusals&) = delete;

    // The requests refused as late so far.
    [[nodiscard]] uint32_t Get() const { return s_count.load(); }
    // As a bound on failures.
    [[nodiscard]] int Failures() const { return static_cast<int>(Get()); }

    // Whether the log line is a late refusal of a request from the network (and the port, when
    // it is not 0).
    static bool IsRefusalFrom(const char* text, uint32_t network, uint32_t mask, uint16_t port = 0) {
        if (std::strstr(text, "Late request refused") == nullptr)
            return false;
        const char* from = std::strstr(text, "from (");
        if (from == nullptr)
            return false;
        char* end = nullptr;
        const auto address = static_cast<uint32_t>(std::strtoul(from + 6, &end, 16));
        if ((address & mask) != network)
            return false;
        return port == 0 || (*end == ':' && std::strtoul(end + 1, nullptr, 10) == port);
    }

private:
    static void Count(uint32_t, int32_t, const char* format, ...) {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        if (IsRefusalFrom(text, s_network.load(), s_mask.load(), s_port.load()))
            ++s_count;
    }

    static inline std::atomic<uint32_t> s_count{0};
    static inline std::atomic<uint32_t> s_network{0};
    static inline std::atomic<uint32_t> s_mask{0};
    static inline std::atomic<uint16_t> s_port{0};
};

}  // namespace rudp_test
