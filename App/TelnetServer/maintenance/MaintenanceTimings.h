// The limits of maintenance console sessions.
#pragma once

#include <cstdint>

struct SMaintenanceTimings {
    // A send that moves nothing for this long ends the connection, so that a
    // client that stops reading holds only its own session.
    uint32_t writeTimeoutMs = 10000;
    // A caller who has not logged in within this time is disconnected, so
    // that idle connections cannot hold every place.
    uint32_t loginTimeoutMs = 30000;
    // Trace and dump texts waiting for a slow client; further ones are
    // dropped and counted.
    uint32_t queuedTexts = 256;
};
