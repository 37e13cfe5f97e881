// Tests of InetSocket on 127.0.0.1: datagrams with their source, a refused
// oversized datagram, bind failures and a wait woken by Shutdown.
#include "objects/net/InetSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <vector>

namespace {

TEST(InetSocket, DatagramsCarryTheirSourceAndOversizeIsRefused) {
    InetSocket receiver;
    ASSERT_EQ(receiver.Create(false), 0);
    ASSERT_EQ(receiver.Bind(0, nullptr), 0);
    InetSocket sender;
    ASSERT_EQ(sender.Create(false), 0);
    ASSERT_EQ(sender.Bind(0, nullptr), 0);

    const CInetAddr to(0x7F000001, receiver.GetLocalPort());
    // With no destination, SendTo fails with -1 before anything is sent.
    EXPECT_EQ(sender.SendTo(nullptr, "x", 1), -1);
    // The 10-byte datagram goes first so that it is the one that does not fit the 8-byte buffer.
    ASSERT_EQ(sender.SendTo(&to, "0123456789", 10), 10);
    ASSERT_EQ(sender.SendTo(&to, "ok", 2), 2);

    CInetAddr from;
    char buffer[8] = {};
    ASSERT_GT(receiver.WaitForRead(5000), 0);
    // The oversized datagram gives -1 and the message-size error, and the next receive gets the
    // 2-byte one, so the oversized datagram does not stay queued.
    EXPECT_EQ(receiver.ReceiveFrom(&from, buffer, sizeof buffer), -1);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrMessageSize);
    ASSERT_GT(receiver.WaitForRead(5000), 0);
    EXPECT_EQ(receiver.ReceiveFrom(&from, buffer, sizeof buffer), 2);
    EXPECT_EQ(from.GetAddress(), 0x7F000001u);
    EXPECT_EQ(from.GetPort(), sender.GetLocalPort());
    // With a null source pointer, ReceiveFrom returns -1.
    EXPECT_EQ(receiver.ReceiveFrom(nullptr, buffer, sizeof buffer), -1);
}

// A bind to an address this machine lacks fails and closes the socket. After that every call
// returns -1, except Close, which still returns 0.
TEST(InetSocket, FailedBindClosesTheSocket) {
    InetSocket socket;
    ASSERT_EQ(socket.Create(false), 0);
    EXPECT_EQ(socket.Bind(1, "10.255.255.254"), -1) << "an address this machine does not have";
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(socket.Bind(1, nullptr), -1);
    EXPECT_EQ(socket.BytesAvailable(), -1);
    EXPECT_EQ(socket.SetBlocking(false), -1);
    EXPECT_EQ(socket.Close(), 0);
}

TEST(InetSocket, OptionsOnADatagramSocket) {
    InetSocket socket;
    ASSERT_EQ(socket.Create(false), 0);
    EXPECT_GT(socket.GetReceiveBufferSize(), 0);
    EXPECT_GT(socket.GetSendBufferSize(), 0);
    EXPECT_EQ(socket.SetBroadcast(true), 0);
    EXPECT_EQ(socket.SetMulticastTimeToLive(4), 0);
    // A time-to-live of 256 is refused, since it lies above 255.
    EXPECT_EQ(socket.SetMulticastTimeToLive(256), -1);
    EXPECT_EQ(socket.SetMulticastInterface(0x7F000001), 0);
    EXPECT_EQ(socket.JoinMulticastGroup(0xEF010203, 0x7F000001), 0);
    EXPECT_EQ(socket.LeaveMulticastGroup(0xEF010203, 0x7F000001), 0);
    EXPECT_EQ(socket.LeaveMulticastGroup(0xEF010203, 0x7F000001), -1) << "left already";
}

TEST(InetSocket, PortZeroNeverSharesAPortWithAnotherSocket) {
    // Among 600 ephemeral ports drawn from about 28000, a shared one is all but certain when the
    // system may hand out ports that reusing sockets hold.
    constexpr size_t kSockets = 600;
    std::vector<InetSocket> sockets(kSockets);
    std::set<uint16_t> ports;
    for (InetSocket& socket : sockets) {
        ASSERT_EQ(socket.Create(false), 0);
        ASSERT_EQ(socket.Bind(0, nullptr), 0);
        // insert reports false when the port is already in the set, that is, when it was handed
        // out twice.
        EXPECT_TRUE(ports.insert(socket.GetLocalPort()).second)
            << "port " << socket.GetLocalPort() << " handed out twice";
    }
    InetSocket named;
    ASSERT_EQ(named.Create(false), 0);
    // Binding by number to a port an open socket holds fails.
    EXPECT_EQ(named.Bind(sockets[0].GetLocalPort(), nullptr), -1) << "a port held without reuse is not shared";
}

TEST(InetSocket, ShutdownWakesAnEndlessWait) {
    InetSocket socket;
    ASSERT_EQ(socket.Create(false), 0);
    ASSERT_EQ(socket.Bind(0, nullptr), 0);
    // The wait with -1 runs on its own thread. Still pending after 50 ms shows that it is really
    // blocked before Shutdown is called.
    auto waiter = std::async(std::launch::async, [&] { return socket.WaitForRead(-1); });
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(socket.Shutdown(), 0);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Shutdown wakes the wait with a positive result, and the receive that follows fails with the
    // shut-down error.
    EXPECT_GT(waiter.get(), 0);
    CInetAddr from;
    char byte;
    EXPECT_EQ(socket.ReceiveFrom(&from, &byte, 1), -1);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrShutDown);
}

// All live InetSockets share one start of the socket library, while SocketLibraryUseCount counts
// each socket under DatagramSide.
TEST(InetSocket, LiveSocketsHoldOneUseOfTheLibrary) {
    const int started = platform::SocketsStartupCount();
    {
        InetSocket first;
        InetSocket second;
        EXPECT_EQ(SocketLibraryUseCount(SocketLibraryUser::DatagramSide), 2);
        EXPECT_EQ(platform::SocketsStartupCount(), started + 1);
    }
    EXPECT_EQ(SocketLibraryUseCount(SocketLibraryUser::DatagramSide), 0);
    EXPECT_EQ(platform::SocketsStartupCount(), started);
}

}  // namespace
