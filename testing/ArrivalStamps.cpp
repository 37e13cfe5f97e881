/*
 * Opens a loopback datagram socket with arrival stamps switched on and sends itself datagrams
 * until one comes back stamped when it arrived rather than when it was read. The answer is worked
 * out once, and the socket is never closed, so stamping stays on for the rest of the program.
 */
#include "testing/ArrivalStamps.h"

#include "platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace testing_support {
namespace {

// Each probe sleeps this long between arrival and read, so 600 probes spend at least 3 seconds
// sleeping before giving up.
constexpr auto kReadLater = std::chrono::milliseconds(5);
constexpr int kProbes = 600;

int64_t WallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A datagram to itself, read a while after it arrived: whether its stamp tells the arrival.
bool StampedOnArrival(platform::SocketHandle socket, const platform::SockAddrIn& self) {
    if (platform::SendDatagram(socket, self, "s", 1) != 1 || platform::WaitReadable(socket, 1000) != 1)
        return false;
    std::this_thread::sleep_for(kReadLater);
    const int64_t readAt = WallClockNs();
    char byte = 0;
    int64_t arrived = 0;
    if (platform::ReceiveStampedDatagram(socket, nullptr, &byte, 1, &arrived) != 1)
        return false;
    // A zero stamp means none was given. A stamp taken at read time falls after readAt, so a stamp
    // counts as an arrival stamp only if it is more than half the delay (2.5 ms) before readAt.
    return arrived != 0 && arrived < readAt - std::chrono::nanoseconds(kReadLater).count() / 2;
}

bool OpenStampingSocket() {
    const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Datagram);
    // Port 0 is replaced by the real port that GetLocalAddress reads back, so the probes can
    // address the socket itself.
    platform::SockAddrIn self = platform::MakeSockAddrIn(0x7F000001, 0);
    if (socket == platform::kInvalidSocket || platform::BindSocket(socket, self) != 0 ||
        platform::GetLocalAddress(socket, &self) != 0 || platform::SetArrivalStamps(socket, true) != 0)
        return false;
    for (int probe = 0; probe < kProbes; ++probe) {
        if (StampedOnArrival(socket, self))
            return true;
    }
    return false;
}

}  // namespace

bool KeepArrivalStampsOn() {
    // A function-local static, so the probing runs on the first call only; later calls return the
    // same answer at once.
    static const bool on = OpenStampingSocket();
    return on;
}

}  // namespace testing_support
