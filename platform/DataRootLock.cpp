// The data root's lock: flock on the root folder.
#include "platform/DataRootLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

// Closing the descriptor releases the flock held through it.
DataRootLock::~DataRootLock() {
    if (m_fd >= 0)
        close(m_fd);
}

bool DataRootLock::Take(const std::string& folder, std::string* error) {
    // O_DIRECTORY refuses anything that is not a folder, and O_CLOEXEC keeps spawned programs from
    // inheriting the descriptor.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = "the data root " + folder + " is not a folder that can be opened: " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        close(fd);
        *error = failure == EWOULDBLOCK
                     ? "another hub is running on the data root " + folder + " (one data root serves one hub)"
                     : "cannot lock the data root " + folder + ": " + std::strerror(failure);
        return false;
    }
    // An earlier descriptor is replaced only after the new lock is held. If Take fails, the object
    // keeps what it had.
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    return true;
}

}  // namespace platform
