// The processes of the system as a process list shows them: each with its id and the file name
// of its program, and a way to end one.
//
// Threading: may be called from any thread; the list is a snapshot.
#pragma once

#include "platform/Programs.h"

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    ProcessId id = kNoProcess;
    // The file name of the process's program, without its folder.
    std::string programName;
};

// Every process this one can see that has a program name.
std::vector<ProcessEntry> ListProcesses();

ProcessId CurrentProcessId();
ProcessId ParentProcessId();

// How a process is ended: asked to close, or terminated at once.
enum class EndHow { kClose, kTerminate };

// Ends the process; false when the system refuses.
[[nodiscard]] bool EndProcess(ProcessId id, EndHow how);

}  // namespace platform
