// Whether a standard stream of this process is connected to anything: a program started with
// one of them closed cannot talk through it.
//
// Threading: may be called from any thread.
#pragma once

#include <cstdio>

namespace platform {

// Whether the stream's descriptor is open.
bool IsStreamOpen(std::FILE* stream);

}  // namespace platform
