// This hub's identity: the process-wide host id and the computer name.
#include "objects/directory/HostIdentity.h"

#include "platform/Socket.h"

#include <atomic>
#include <string>

namespace {

constexpr uint32_t kHostIdAtStart = 1;
// The name is read into a buffer of this size, NUL included.
constexpr size_t kComputerNameSize = 128;

std::atomic<uint32_t> g_hostId{kHostIdAtStart};

std::string ReadComputerName() {
    char name[kComputerNameSize] = {};
    if (!platform::CurrentHostLookup().OwnHostName(name, sizeof name))
        return {};
    return name;
}

}  // namespace

uint32_t GetHostId() { return g_hostId.load(std::memory_order_relaxed); }

void SetHostIdOfThisHub(uint32_t hostId) { g_hostId.store(hostId, std::memory_order_relaxed); }

const char* GetLocalComputerName() {
    static const std::string name = ReadComputerName();
    return name.empty() ? nullptr : name.c_str();
}
