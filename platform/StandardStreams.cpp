// Open descriptors through fcntl.
#include "platform/StandardStreams.h"

#include <fcntl.h>

namespace platform {

bool IsStreamOpen(std::FILE* stream) {
    const int descriptor = ::fileno(stream);
    return descriptor >= 0 && ::fcntl(descriptor, F_GETFD) >= 0;
}

}  // namespace platform
