// Free ports on 127.0.0.1 for servers that a test or benchmark starts in another process.
#include "testing/LoopbackPort.h"

#include "platform/Socket.h"

#include <random>

namespace testing_support {

namespace {

// Below the system's default range for outgoing connections (32768 and up).
constexpr uint16_t kFirstPort = 20000;
constexpr uint16_t kLastPort = 32767;
constexpr int kTries = 200;

bool CanBind(uint16_t port) {
    constexpr uint32_t kLoopback = 0x7F000001;
    const platform::SocketHandle probe = platform::OpenSocket(platform::SocketKind::Stream);
    const bool bound = platform::BindSocket(probe, platform::MakeSockAddrIn(kLoopback, port)) == 0;
    platform::CloseSocket(probe);
    return bound;
}

}  // namespace

uint16_t UnusedLoopbackPort() {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(kFirstPort, kLastPort);
    for (int i = 0; i < kTries; ++i) {
        const auto port = static_cast<uint16_t>(ports(random));
        if (CanBind(port))
            return port;
    }
    return 0;
}

}  // namespace testing_support
