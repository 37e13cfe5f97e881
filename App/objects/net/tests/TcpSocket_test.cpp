// Tests of the TCP socket classes on 127.0.0.1: connect, accept, the receive
// and send loops, and an accept woken by shutting the listener down.
#include "objects/net/TcpSocket.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

namespace {

// A bound on waits for a worker thread, so that a hang fails the test instead of stopping it.
constexpr auto kWatchdog = std::chrono::seconds(10);

// A listener on a free port of 127.0.0.1.
class Listener {
public:
    // Port 0 lets the system choose the port. The chosen port is read back from the bound handle
    // and turned into host byte order.
    Listener() {
        CSockAddr address;
        address.Set(0x7F000001, 0);
        EXPECT_EQ(m_socket.Listen(address), 0);
        platform::SockAddrIn local;
        EXPECT_EQ(platform::GetLocalAddress(m_socket.GetHandle(), &local), 0);
        m_port = platform::NetToHost16(local.port);
    }
    CTcpListenSocket& Socket() { return m_socket; }
    uint16_t Port() const { return m_port; }

private:
    CTcpListenSocket m_socket;
    uint16_t m_port = 0;
};

TEST(TcpSocket, ConnectAcceptAndWholeBuffersBothWays) {
    Listener listener;
    CTcpSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
    CTcpSocket served;
    CSockAddr peer;
    ASSERT_EQ(listener.Socket().Accept(&served, &peer), 0);
    EXPECT_EQ(peer.GetAddress(), 0x7F000001u);

    // 200000 bytes drive the send and receive loops. Since i*7 wraps at 256, a byte that is
    // shifted or out of order shows up in the comparison.
    std::array<uint8_t, 200000> sent;
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    // Send runs on a worker thread, so that the receive on this thread can drain the data while it
    // is being sent.
    auto sender = std::async(std::launch::async,
                             [&] { return client.Send(sent.data(), static_cast<int>(sent.size())); });
    std::array<uint8_t, 200000> received{};
    // Receive returns only when the whole buffer has been filled.
    EXPECT_EQ(served.Receive(received.data(), static_cast<int>(received.size())), static_cast<int>(received.size()));
    ASSERT_EQ(sender.wait_for(kWatchdog), std::future_status::ready);
    EXPECT_EQ(sender.get(), static_cast<int>(sent.size()));
    EXPECT_EQ(received, sent);
}

// Eight bytes are asked for, but once the peer has closed, Receive returns the 3 that came instead
// of failing.
TEST(TcpSocket, ReceiveReturnsWhatCameBeforeThePeerClosed) {
    Listener listener;
    CTcpSocket client;
    // The name "localhost" goes through the same connect path as a dotted address.
    ASSERT_EQ(client.Connect("localhost", listener.Port()), 0);
    CTcpSocket served;
    ASSERT_EQ(listener.Socket().Accept(&served, nullptr), 0);
    ASSERT_EQ(client.Send("abc", 3), 3);
    ASSERT_EQ(client.Close(), 0);
    char buffer[8] = {};
    EXPECT_EQ(served.Receive(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST(TcpSocket, NonBlockingReceiveGivesTheBytesSoFar) {
    Listener listener;
    CTcpSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
    CTcpSocket served;
    ASSERT_EQ(listener.Socket().Accept(&served, nullptr), 0);
    ASSERT_EQ(served.SetBlocking(false), 0);
    char buffer[8] = {};
    // With nothing sent yet, a non-blocking receive fails at once with would-block instead of
    // waiting.
    EXPECT_EQ(served.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(platform::LastSocketError(), platform::kErrWouldBlock);
    ASSERT_EQ(client.Send("xy", 2), 2);
    // Waits for the bytes to arrive before BytesAvailable is checked.
    ASSERT_GT(served.WaitForRead(5000), 0);
    EXPECT_EQ(served.BytesAvailable(), 2);
    EXPECT_EQ(served.Receive(buffer, sizeof buffer), 2);
}

TEST(TcpSocket, ConnectResults) {
    CTcpSocket client;
    // The port in the text is 0, so the address is refused and Connect gives -1. A connection that
    // is refused gives -2.
    EXPECT_EQ(client.Connect("10.0.0.1:0", 1), -1) << "port 0 does not resolve";
    uint16_t closedPort = 0;
    {
        Listener probe;
        closedPort = probe.Port();
    }
    EXPECT_EQ(client.Connect("127.0.0.1", closedPort), -2);
}

TEST(TcpSocket, WaitForReadIsFinite) {
    Listener listener;
    CTcpSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
    // With no data waiting, even a wait of -1 returns 0, unlike the endless wait of InetSocket.
    EXPECT_EQ(client.WaitForRead(-1), 0);
    EXPECT_EQ(client.WaitForRead(10), 0);
}

TEST(TcpListenSocket, ShutdownWakesABlockedAccept) {
    Listener listener;
    CTcpSocket stream;
    // Accept blocks on a worker thread. Still pending after 50 ms shows that it is really waiting
    // before the shutdown.
    auto acceptor = std::async(std::launch::async, [&] { return listener.Socket().Accept(&stream, nullptr); });
    ASSERT_EQ(acceptor.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    listener.Socket().Shutdown();
    ASSERT_EQ(acceptor.wait_for(kWatchdog), std::future_status::ready);
    // A woken accept returns -1 and leaves the stream closed.
    EXPECT_EQ(acceptor.get(), -1);
    EXPECT_FALSE(stream.IsOpen());
}

TEST(TcpListenSocket, ListenOnABusyPortFails) {
    Listener first;
    CTcpListenSocket second;
    CSockAddr address;
    address.Set(0x7F000001, first.Port());
    // Listening on a port that another listener holds fails and leaves the second socket closed.
    EXPECT_EQ(second.Listen(address), -1);
    EXPECT_FALSE(second.IsOpen());
}

}  // namespace
