// The stop signals of a terminal program (SIGINT and SIGTERM), taken by one thread that waits
// for them rather than by a handler that may interrupt any thread.
//
// Threading: BlockStopSignals runs on the main thread before it starts any other, so that every
// thread inherits the block; WaitForStopSignal then runs on the one thread that takes them.
#pragma once

namespace platform {

// Blocks SIGINT and SIGTERM for the calling thread and the threads it starts afterwards. False
// when the system refuses.
[[nodiscard]] bool BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives (they must be blocked first) and answers which.
int WaitForStopSignal();

}  // namespace platform
