// Numbers of the R/UDP wire that only a host that received a datagram can know: the cookies of
// pending-reply slots and the transaction ids of replies. Whoever sees some of them cannot
// foresee the next, so a reply that names a cookie, or an acknowledgement that names a reply's
// id, proves that its sender received the datagram that carried it.
//
// Threading: any thread may draw.
#pragma once

#include <cstdint>

// A number from the system's random source, never 0 and never last.
[[nodiscard]] uint32_t RudpDrawUnforeseeable(uint32_t last);
