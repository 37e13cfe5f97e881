// The R/UDP log callback: one process-wide function that receives the
// transport's report texts with their source unit and line.
//
// Threading: set once at start-up before any endpoint exists; read by every
// endpoint thread.
#pragma once

#include <cstdint>

// Source units passed to the callback.
inline constexpr uint32_t kRudpUnitCore = 2;
inline constexpr uint32_t kRudpUnitDuplicateFilter = 10;

// The callback: source unit, source line, a printf format and its arguments.
typedef void (*RudpLogCallback)(uint32_t unit, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Stores the callback; null switches logging off.
void RudpSetLogCallback(RudpLogCallback callback);
// The callback in use, or null.
[[nodiscard]] RudpLogCallback RudpGetLogCallback();

// Reports one text through the callback when one is set; the arguments are
// only evaluated then.
#define RUDP_LOG(unit, ...)                                  \
    do {                                                     \
        if (RudpLogCallback rudpLog_ = RudpGetLogCallback()) \
            rudpLog_((unit), __LINE__, __VA_ARGS__);         \
    } while (0)
