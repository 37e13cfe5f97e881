// Thread names as the operating system shows them (ps, top, debuggers).
//
// Threading: each function works on the calling thread only and may be called
// from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The longest name the system keeps for a thread; longer names are cut.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread with the first 15 characters of name (a null name
// leaves the name unchanged). False when the system refuses.
[[nodiscard]] bool SetCurrentThreadName(const char* name);

// The calling thread's name as the system keeps it; empty when it cannot be read.
std::string CurrentThreadName();

}  // namespace platform
