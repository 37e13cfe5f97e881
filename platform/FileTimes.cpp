// File times through stat and utimensat.
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

bool SetFileTimes(const std::string& nativePath, FileTimePoint lastAccess, FileTimePoint lastWrite) {
    // utimensat takes the access time first and the modification time second; nanoseconds are
    // passed as given.
    const timespec times[2] = {{static_cast<time_t>(lastAccess.seconds), static_cast<long>(lastAccess.nanoseconds)},
                               {static_cast<time_t>(lastWrite.seconds), static_cast<long>(lastWrite.nanoseconds)}};
    // AT_FDCWD resolves a relative path against the working directory, and flags 0 follows a
    // symbolic link to its target.
    return utimensat(AT_FDCWD, nativePath.c_str(), times, 0) == 0;
}

bool GetLastWriteTime(const std::string& nativePath, FileTimePoint& lastWrite) {
    struct stat info;
    if (::stat(nativePath.c_str(), &info) != 0)
        return false;
    // st_mtim keeps nanoseconds. On failure, lastWrite is left unchanged.
    lastWrite = {static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<uint32_t>(info.st_mtim.tv_nsec)};
    return true;
}

}  // namespace platform
