// Runs a change in a child process, as another program using the registry would.
#pragma once

#include <functional>

namespace platform {

// Forks, runs change in the child and waits for it; true when it succeeded.
bool InOtherProcess(const std::function<bool()>& change);

}  // namespace platform
