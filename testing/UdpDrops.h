// What the system dropped for a full receive queue, read from its table of UDP sockets, so that a
// flood test can tell what a service read from what never reached it.
#pragma once

#include <cstdint>

namespace testing_support {

// The datagrams the system dropped so far at the UDP sockets bound to the port (of this network
// namespace); 0 when none is found.
[[nodiscard]] std::uint64_t UdpDropsAtPort(std::uint16_t port);

}  // namespace testing_support
