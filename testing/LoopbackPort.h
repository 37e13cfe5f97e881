// Free ports on 127.0.0.1 for servers that a test or benchmark starts in another process.
#pragma once

#include <cstdint>

namespace testing_support {

// A port on 127.0.0.1 that nothing listens on just now, found by binding it and letting it go
// again (a program in another process cannot be handed a bound socket); 0 when no port could
// be bound. The port is drawn at random below the range the system hands to outgoing
// connections and to port 0, so that neither a client of another test nor another test's pick
// takes it before the program binds it.
uint16_t UnusedLoopbackPort();

}  // namespace testing_support
