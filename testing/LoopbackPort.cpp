// Free ports on 127.0.0.1 for servers that a test or benchmark starts in another process.
#include "testing/LoopbackPort.h"

#include "platform/Socket.h"

namespace testing_support {

uint16_t UnusedLoopbackPort() {
    constexpr uint32_t kLoopback = 0x7F000001;
    const platform::SocketHandle probe = platform::OpenSocket(platform::SocketKind::Stream);
    platform::SockAddrIn local;
    uint16_t port = 0;
    if (platform::BindSocket(probe, platform::MakeSockAddrIn(kLoopback, 0)) == 0 &&
        platform::GetLocalAddress(probe, &local) == 0)
        port = platform::NetToHost16(local.port);
    platform::CloseSocket(probe);
    return port;
}

}  // namespace testing_support
