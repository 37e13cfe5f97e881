// FreeUdpPort: a UDP port on 127.0.0.1 that nothing is bound to right now.
#pragma once

#include "objects/InetSocket.h"
#include "platform/Socket.h"

#include <cstdint>

namespace test_objects {

// Asks the system for an ephemeral port and lets it go again; 0 when none can be had.
inline uint16_t FreeUdpPort() {
    InetSocket socket;
    if (socket.Create(false) != 0 || socket.Bind(0, nullptr) != 0)
        return 0;
    platform::SockAddrIn address;
    if (platform::GetLocalAddress(socket.GetHandle(), &address) != 0)
        return 0;
    return platform::NetToHost16(address.port);
}

}  // namespace test_objects
