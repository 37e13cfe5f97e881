// A file's last-write time, and setting its last-access and last-write times,
// as extraction from an archive gives a file the times it was packed with.
//
// Threading: may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A point in time: seconds since 1970-01-01 UTC and nanoseconds.
struct FileTimePoint {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

// Sets both times of the file at nativePath. False when the system refuses.
[[nodiscard]] bool SetFileTimes(const std::string& nativePath, FileTimePoint lastAccess, FileTimePoint lastWrite);

// The last-write time of the file at nativePath (following symbolic links). False when the
// file cannot be looked at.
[[nodiscard]] bool GetLastWriteTime(const std::string& nativePath, FileTimePoint& lastWrite);

}  // namespace platform
