// Entering a new network namespace.
#include "platform/NetworkNamespace.h"

#include <cerrno>
#include <cstring>

#include <sched.h>

namespace platform {

std::string EnterNewNetworkNamespace() {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("a network namespace cannot be made: ") + std::strerror(errno);
    return {};
}

}  // namespace platform
