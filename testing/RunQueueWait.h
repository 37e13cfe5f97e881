// RunQueueWait: how long a thread of this process has been ready to run and waited for a
// processor, as the system counts it, so that a test that times how long a thread takes can leave
// out what a busy machine added, and keep what the thread itself spent working or waiting for
// something else.
//
// Threading: any thread may read any thread's wait.
#pragma once

#include <chrono>

namespace testing_support {

// The system's id of the calling thread.
int CurrentThreadSystemId();
// How long the thread of this process has waited for a processor since it began; zero when the
// system does not say.
std::chrono::nanoseconds RunQueueWait(int systemThreadId);

}  // namespace testing_support
