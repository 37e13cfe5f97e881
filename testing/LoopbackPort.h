// Free ports on 127.0.0.1 for servers that a test or benchmark starts in another process.
#pragma once

#include <cstdint>

namespace testing_support {

// The first of `count` consecutive ports on 127.0.0.1 that nothing uses just now, for TCP or
// UDP, found by binding each and letting it go again (a program in another process cannot be
// handed a bound socket); 0 when none could be found. The ports are drawn at random below the
// range the system hands to outgoing connections and to port 0, so that neither a client of
// another test nor another test's pick takes them before the program binds them.
uint16_t UnusedLoopbackPorts(int count);

// One such port.
inline uint16_t UnusedLoopbackPort() { return UnusedLoopbackPorts(1); }

}  // namespace testing_support
