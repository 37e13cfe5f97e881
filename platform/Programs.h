// Starting other programs: each started with its own arguments (no shell reads them), inheriting
// this process's environment and standard streams, and waited for when the caller wants to.
//
// Threading: may be called from any thread; a child is waited for by one thread only.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A process as the system numbers it.
using ProcessId = int;
inline constexpr ProcessId kNoProcess = -1;

// Starts arguments[0] (found on the search path when it holds no '/') with the rest as its
// arguments; the child's id, or kNoProcess when it cannot be started.
[[nodiscard]] ProcessId StartProgram(const std::vector<std::string>& arguments);

// Waits until the child ends; false when the wait fails.
[[nodiscard]] bool WaitForProgram(ProcessId child);

// Whether this process may run the file.
bool IsRunnableFile(const std::string& nativePath);

}  // namespace platform
