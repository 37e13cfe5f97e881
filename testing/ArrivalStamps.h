// Datagram arrival stamps that a test can trust from its first datagram.
#pragma once

namespace testing_support {

// The system turns arrival stamping on a moment after the first socket asks for it; until then a
// datagram is stamped when it is read, not when it arrived. Keeps one stamping socket open for the
// rest of the program, so that stamping stays on, and returns once a datagram is stamped before
// it is read (false when that does not happen within a few seconds).
bool KeepArrivalStampsOn();

}  // namespace testing_support
