// The network namespace of the calling thread: a test program whose hubs broadcast moves into one
// of its own, so that nothing it sends reaches another machine.
#pragma once

#include <string>

namespace platform {

// Moves the calling thread, and every thread and program it starts afterwards, into a new network
// namespace that has nothing but a loopback device (down). Empty when done, else why it could not be.
std::string EnterNewNetworkNamespace();

}  // namespace platform
