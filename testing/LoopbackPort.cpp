// Free ports on 127.0.0.1 for servers that a test or benchmark starts in another process.
#include "testing/LoopbackPort.h"

#include "platform/Socket.h"

#include <random>

namespace testing_support {

namespace {

// Below the system's default range for outgoing connections (32768 and up).
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32767;
constexpr int kTries = 200;

bool CanBind(uint16_t port, platform::SocketKind kind) {
    constexpr uint32_t kLoopback = 0x7F000001;
    const platform::SocketHandle probe = platform::OpenSocket(kind);
    const bool bound = platform::BindSocket(probe, platform::MakeSockAddrIn(kLoopback, port)) == 0;
    platform::CloseSocket(probe);
    return bound;
}

bool IsUnused(uint16_t port) {
    return CanBind(port, platform::SocketKind::Stream) && CanBind(port, platform::SocketKind::Datagram);
}

}  // namespace

uint16_t UnusedLoopbackPorts(int count) {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> firsts(kFirstPort, kLastPort - count + 1);
    for (int i = 0; i < kTries; ++i) {
        const auto first = static_cast<uint16_t>(firsts(random));
        bool unused = true;
        for (int n = 0; n < count && unused; ++n)
            unused = IsUnused(static_cast<uint16_t>(first + n));
        if (unused)
            return first;
    }
    return 0;
}

}  // namespace testing_support
