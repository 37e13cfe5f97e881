// The kernel's release from uname.
#include "platform/SystemVersion.h"

#include <sys/utsname.h>

namespace platform {

std::string KernelRelease() {
    utsname name{};
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

}  // namespace platform
