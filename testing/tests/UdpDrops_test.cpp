// The drops read for a port are the datagrams the system turned away from a socket that read none.
#include "testing/UdpDrops.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(UdpDrops, ADatagramTurnedAwayFromAFullSocketIsCountedAtItsPort) {
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    // The system raises the receive buffer to its own minimum, so the socket fills after a few
    // datagrams.
    const int smallest = 1;  // the system raises it to its least
    ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof(smallest)), 0);
    // The port is left 0, so bind picks a free one, and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    // A fresh socket has turned nothing away yet.
    EXPECT_EQ(testing_support::UdpDropsAtPort(port), 0u);

    constexpr int kSent = 1000;
    const char datagram[512] = {};
    // 1000 datagrams of 512 bytes are far more than the buffer holds, and a UDP send still
    // succeeds when the receiver drops the datagram.
    for (int i = 0; i < kSent; ++i)
        ASSERT_EQ(
            sendto(sender, datagram, sizeof(datagram), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
            static_cast<ssize_t>(sizeof(datagram)));
    int queued = 0;
    char read[sizeof(datagram)];
    // Draining without blocking counts the datagrams that were kept.
    while (recv(receiver, read, sizeof(read), MSG_DONTWAIT) > 0)
        ++queued;
    EXPECT_GT(queued, 0);
    // Every datagram not queued was dropped: 40 queued means 960 dropped.
    EXPECT_EQ(testing_support::UdpDropsAtPort(port), static_cast<std::uint64_t>(kSent - queued));
    close(sender);
    close(receiver);
}

}  // namespace
