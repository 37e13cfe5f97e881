// IsOwnAddress: a bind test per address, remembered.
#include "objects/net/OwnAddress.h"

#include "objects/net/InetSocket.h"

#include <mutex>
#include <unordered_map>

namespace {

constexpr uint32_t kLoopbackNetwork = 0x7F000000;
constexpr uint32_t kNetworkMask8 = 0xFF000000;

// A socket binds only to an address of one of this machine's interfaces.
bool CanBind(uint32_t address) {
    InetSocket socket;
    const CInetAddr local(address, 0);
    return socket.Create(false) == 0 && platform::BindSocket(socket.GetHandle(), *local.GetSockAddr()) == 0;
}

}  // namespace

bool IsOwnAddress(uint32_t address) {
    if (address == 0)
        return false;
    if ((address & kNetworkMask8) == kLoopbackNetwork)
        return true;
    static std::mutex mutex;
    static std::unordered_map<uint32_t, bool> known;
    std::lock_guard hold(mutex);
    const auto found = known.find(address);
    if (found != known.end())
        return found->second;
    const bool own = CanBind(address);
    known.emplace(address, own);
    return own;
}
