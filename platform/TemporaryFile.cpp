// Unique files through mkstemp.
#include "platform/TemporaryFile.h"

#include <cstdlib>

#include <unistd.h>

namespace platform {

std::optional<std::string> CreateUniqueFile(const std::string& prefix) {
    // mkstemp replaces the six trailing X characters in place, so path holds the created name
    // afterwards.
    std::string path = prefix + "XXXXXX";
    const int descriptor = ::mkstemp(path.data());
    if (descriptor < 0)
        return std::nullopt;
    ::close(descriptor);
    // Only the name is returned; the empty file stays on disk.
    return path;
}

}  // namespace platform
