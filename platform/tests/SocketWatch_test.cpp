// SocketWatch: a socket is reported once when it becomes readable, rests until armed again (and
// is reported at once when armed while it holds data), is not reported while disarmed, and Wake
// ends a wait.
#include "platform/SocketWatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Socket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kSoonMs = 2000;

// A datagram socket on a free port of 127.0.0.1.
struct LoopbackSocket {
    LoopbackSocket() {
        handle = platform::OpenSocket(platform::SocketKind::Datagram);
        EXPECT_EQ(platform::BindSocket(handle, platform::MakeSockAddrIn(kLoopback, 0)), 0);
        platform::SockAddrIn local;
        EXPECT_EQ(platform::GetLocalAddress(handle, &local), 0);
        address = platform::MakeSockAddrIn(kLoopback, platform::NetToHost16(local.port));
    }
    ~LoopbackSocket() { static_cast<void>(platform::CloseSocket(handle)); }

    void Receive() const {
        char byte = 0;
        EXPECT_EQ(platform::ReceiveDatagram(handle, nullptr, &byte, 1), 1);
    }

    platform::SocketHandle handle = platform::kInvalidSocket;
    platform::SockAddrIn address{};
};

TEST(SocketWatch, ReportsOnceUntilArmedAndNothingWhileDisarmed) {
    platform::SocketWatch watch;
    ASSERT_TRUE(watch.IsValid());
    LoopbackSocket watched;
    LoopbackSocket sender;
    int tag = 0;
    ASSERT_TRUE(watch.Add(watched.handle, &tag));
    const char byte = 'x';
    auto send = [&] { ASSERT_EQ(platform::SendDatagram(sender.handle, watched.address, &byte, 1), 1); };

    send();
    EXPECT_EQ(watch.Wait(kSoonMs), std::vector<void*>{&tag});
    EXPECT_TRUE(watch.Wait(0).empty()) << "reported once, though still readable";
    ASSERT_TRUE(watch.Arm(watched.handle, &tag));
    EXPECT_EQ(watch.Wait(kSoonMs), std::vector<void*>{&tag}) << "armed while holding a datagram";
    watched.Receive();

    ASSERT_TRUE(watch.Disarm(watched.handle, &tag));
    send();
    EXPECT_TRUE(watch.Wait(50).empty()) << "nothing while disarmed";
    ASSERT_TRUE(watch.Arm(watched.handle, &tag));
    EXPECT_EQ(watch.Wait(kSoonMs), std::vector<void*>{&tag});
    watched.Receive();

    watch.Remove(watched.handle);
    watch.Wake();
    EXPECT_TRUE(watch.Wait(kSoonMs).empty()) << "a wake ends the wait with nothing";
}

}  // namespace
