// Helpers of the R/UDP tests: a raw datagram peer on 127.0.0.1 that plays the
// far side byte by byte, free ports, and datagram builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/Message.h"
#include "objects/net/HostEndpoint.h"
#include "objects/net/InetSocket.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/tests/RudpDatagramBytes.h"
#include "platform/Socket.h"
#include "platform/SocketByteOrder.h"
#include "testing/ArrivalStamps.h"

namespace rudp_test {

inline constexpr uint32_t kLoopback = 0x7F000001;
// The longest any test waits for a datagram that should come.
inline constexpr int kArrivalMs = 5000;

using test_objects::FreeUdpPort;

// One received datagram.
struct Packet {
    std::vector<uint8_t> m_bytes;
    CInetAddr m_from;
    // When the datagram reached the peer's socket (the system's stamp, nanoseconds of the wall
    // clock), however late the peer woke to read it.
    int64_t m_arrivedNs = 0;
};

// A plain datagram socket on a free port of 127.0.0.1.
class RawPeer {
public:
    RawPeer() {
        EXPECT_EQ(m_socket.Create(false), 0);
        EXPECT_EQ(m_socket.Bind(0, nullptr), 0);
        EXPECT_EQ(platform::SetArrivalStamps(m_socket.GetHandle(), true), 0);
        EXPECT_TRUE(testing_support::KeepArrivalStampsOn());
        m_port = m_socket.GetLocalPort();
    }
    // On a free port of the loopback address given (host order, 0x7F000002 for 127.0.0.2).
    explicit RawPeer(uint32_t loopbackAddress) : m_address(loopbackAddress) {
        EXPECT_EQ(m_socket.Create(false), 0);
        EXPECT_EQ(platform::BindSocket(m_socket.GetHandle(), platform::MakeSockAddrIn(loopbackAddress, 0)), 0);
        EXPECT_EQ(platform::SetArrivalStamps(m_socket.GetHandle(), true), 0);
        EXPECT_TRUE(testing_support::KeepArrivalStampsOn());
        m_port = m_socket.GetLocalPort();
    }

    [[nodiscard]] uint16_t Port() const { return m_port; }
    [[nodiscard]] CInetAddr Address() const { return CInetAddr(m_address, m_port); }
    [[nodiscard]] CHostEndpoint Endpoint() const { return CHostEndpoint(m_address, m_port); }

    // The next datagram, or an empty packet when none came within ms.
    Packet Receive(int ms = kArrivalMs) {
        Packet packet;
        if (m_socket.WaitForRead(ms) <= 0)
            return packet;
        packet.m_bytes.resize(65536);
        const int length = platform::ReceiveStampedDatagram(m_socket.GetHandle(), packet.m_from.GetSockAddr(),
                                                            packet.m_bytes.data(), 65536, &packet.m_arrivedNs);
        packet.m_bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return packet;
    }

    void Send(const CInetAddr& to, const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(m_socket.SendTo(&to, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    // Acknowledges a received datagram as an endpoint would.
    void Acknowledge(const Packet& packet, uint8_t verdict = kRudpAckAccepted) {
        Send(packet.m_from, Ack(packet.m_bytes, verdict));
    }

    static std::vector<uint8_t> Ack(const std::vector<uint8_t>& datagram, uint8_t verdict) {
        std::vector<uint8_t> ack(kRudpAckSize);
        ack[0] = datagram[0];
        ack[1] = verdict;
        ack[2] = datagram[2];
        ack[3] = kRudpProtocolVersion;
        std::memcpy(ack.data() + 4, datagram.data() + 4, 4);
        return ack;
    }

private:
    InetSocket m_socket;
    uint32_t m_address = kLoopback;
    uint16_t m_port = 0;
};

// The wire form of a record with id and one integer field "RES_".
inline std::vector<uint8_t> ResultRecord(uint32_t id, uint32_t result) {
    CMessage message;
    EXPECT_TRUE(message.SetIntByName("RES_", static_cast<int32_t>(result)));
    message.SetId(id);
    std::vector<uint8_t> bytes(message.GetWireSize());
    EXPECT_EQ(message.Serialize(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// Runs ask(n) for every n below count, each on a thread of its own (so each requester has a reply
// port of its own), atOnce of them at a time.
template <class Ask>
void AskEachFromANewThread(int count, int atOnce, const Ask& ask) {
    std::vector<std::thread> workers;
    for (int w = 0; w < atOnce; ++w) {
        workers.emplace_back([&, w] {
            for (int n = w; n < count; n += atOnce)
                std::thread(ask, n).join();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace rudp_test
