// The time limits of console sessions.
#pragma once

#include <cstdint>

struct STelnetTimings {
    // A session that receives nothing for this long sends the client a NUL
    // byte, to notice a lost connection, and runs its due repeated commands.
    uint32_t keyWaitMs = 5000;
    // A send that moves nothing for this long ends the session, so a client
    // that stops reading never holds the hub.
    uint32_t writeTimeoutMs = 10000;
    // A caller who has not logged in within this time is disconnected, so
    // that idle connections cannot hold every place of the console.
    uint32_t loginTimeoutMs = 30000;
    // Trace lines waiting for a slow client; further lines are dropped and
    // counted.
    uint32_t traceQueueLines = 512;
};
