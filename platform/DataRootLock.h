// The lock that makes one data root serve one hub: a hub takes it on the root folder itself
// before it writes anything there, and holds it until it ends (the system drops it when the
// process ends, however it ends). The lock is advisory and lives on the folder, so taking it
// writes nothing in the root; `flock ROOT` in a shell sees it too.
//
// Threading: one object per process, on the thread that starts the hub.
#pragma once

#include <string>

namespace platform {

class DataRootLock {
public:
    DataRootLock() = default;
    ~DataRootLock();
    DataRootLock(const DataRootLock&) = delete;
    DataRootLock& operator=(const DataRootLock&) = delete;

    // Takes the lock on the folder without waiting. False, with the reason in *error, when the
    // folder cannot be opened or another process holds the lock.
    [[nodiscard]] bool Take(const std::string& folder, std::string* error);

private:
    int m_fd = -1;
};

}  // namespace platform
