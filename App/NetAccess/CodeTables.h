// Texts for the numeric codes in the board's events: the layer-2 (LAPD)
// status of a D-channel, the Q.931 cause of a clearing and the error code of
// an ERROR event, for trace lines and the port status in the registry.
//
// Threading: any thread may call these. CauseText and L3L4ErrorText format
// into a buffer of the calling thread, valid until that thread's next call of
// the same function.
#pragma once

#include <cstdint>

// The layer-2 status text for codes 0 to 15, "PRIcausDEFAULT" for any other.
const char* LapdStatusText(std::int32_t code);

// "normal disconnect" for 0, "Cause: NAME(code): " for 1 to 127, and the
// out-of-range cause text for any other code.
const char* CauseText(std::int32_t code);

// "L3L4mERROR: NAME(code)" for 0, "L3L4mERROR: NAME(code): " for the codes with
// a row, and the bad status code text for the others (below 0, 78, above 102).
const char* L3L4ErrorText(std::int32_t code);

// The bare name of a cause row ("PRIcausUSER_BUSY"), "PRIcausXXXX" for an
// unnamed row; null outside 0..127.
const char* CauseName(std::int32_t code);
