// The version of the operating system this program runs on.
//
// Threading: may be called from any thread.
#pragma once

#include <string>

namespace platform {

// The kernel's release text ("6.8.0-45-generic"); empty when it cannot be read.
std::string KernelRelease();

}  // namespace platform
