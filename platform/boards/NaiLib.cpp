// The board library's calls, answered by the simulated boards.
#include "platform/boards/NaiLib.h"

#include "platform/boards/SimNetwork.h"

namespace platform {

// Configures the shared simulated network on first use before reading the names, so the first
// listing already includes the configured boards.
std::vector<std::string> NaiListDeviceNames() {
    SimNetwork::Instance().ConfigureOnFirstUse();
    return SimNetwork::Instance().DeviceNames();
}

// Does not configure anything itself; it only reports what the first-use configuration recorded,
// which a NaiListDeviceNames call triggers.
std::string NaiListFailure() { return SimNetwork::Instance().GetFirstUseFailure(); }

// Every call here forwards to the one SimNetwork instance, so all handles and boards are shared
// across threads and callers.
NaiHandle NaiOpenAdapter(std::uint32_t busType, std::uint32_t boardNumber) {
    return SimNetwork::Instance().OpenAdapter(busType, boardNumber);
}

NaiHandle NaiOpenChannel(std::uint32_t busType, std::uint32_t boardNumber, std::uint32_t port) {
    return SimNetwork::Instance().OpenChannel(busType, boardNumber, port);
}

void NaiCloseAdapter(NaiHandle handle) { SimNetwork::Instance().Close(handle); }

// Adapter and channel handles both go through the same Close, so either close call accepts either
// kind of handle.
void NaiCloseChannel(NaiHandle handle) { SimNetwork::Instance().Close(handle); }

std::uint32_t NaiResetAdapter(NaiHandle handle) { return SimNetwork::Instance().Reset(handle); }

std::uint32_t NaiDownLoadAdapter(NaiHandle handle, const char* imagePath) {
    return SimNetwork::Instance().Download(handle, imagePath);
}

std::uint32_t NaiControlWrite(NaiHandle handle, const std::uint8_t* message) {
    return SimNetwork::Instance().Write(handle, message);
}

std::uint32_t NaiControlRead(NaiHandle handle, std::uint8_t* message) {
    return SimNetwork::Instance().Read(handle, message);
}

std::int32_t NaiReadCrashData(NaiHandle handle, std::uint8_t* data) {
    return SimNetwork::Instance().CrashData(handle, data);
}

}  // namespace platform
