// Thread names as the operating system shows them (ps, top, debuggers), and
// the processors a thread may run on.
//
// Threading: each function works on the calling thread only and may be called
// from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The longest name the system keeps for a thread; longer names are cut.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread with the first 15 characters of name (a null name
// leaves the name unchanged). False when the system refuses.
[[nodiscard]] bool SetCurrentThreadName(const char* name);

// The calling thread's name as the system keeps it; empty when it cannot be read.
std::string CurrentThreadName();

// The processors the calling thread may run on, by number, lowest first.
std::vector<int> AllowedProcessors();
// Lets the calling thread, and the threads and processes it starts from now
// on, run only on the given processors. False when the system refuses (an
// empty list, or a number the machine does not have).
[[nodiscard]] bool KeepCurrentThreadOn(const std::vector<int>& processors);

}  // namespace platform
