// Starting other programs: each started with its own arguments (no shell reads them), inheriting
// this process's environment and standard streams, and waited for when the caller wants to; or
// run to its end with what it writes to standard output and standard error kept apart.
//
// Threading: may be called from any thread; a child is waited for by one thread only.
#pragma once

#include <chrono>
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

// What a program wrote and how it ended. The exit code is -1 when it could not start, did not
// end within the limit, or was ended by a signal.
struct ProgramOutput {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Starts the program as StartProgram does, with its standard output and standard error each on
// a pipe of its own, reads both until it ends and waits for it. A program still writing when the
// limit passes is killed.
ProgramOutput RunProgramForOutput(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

// Whether this process may run the file.
bool IsRunnableFile(const std::string& nativePath);

}  // namespace platform
