// Two simulated Varix devices joined by their cable on loopback: link up when the far end
// appears, frames carried whole, link down when it goes silent.
#include "platform/VarixCable.h"
#include "platform/VarixDevice.h"

#include "platform/Socket.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// Bound on every wait for the cable, in milliseconds.
constexpr uint32_t kWaitBound = 5000;

// A UDP port that nothing uses at the moment.
uint16_t FreeUdpPort() {
    SocketHandle socket = OpenSocket(SocketKind::Datagram);
    SockAddrIn address;
    uint16_t port = 0;
    if (BindSocket(socket, MakeSockAddrIn(kLoopback, 0)) == 0 && GetLocalAddress(socket, &address) == 0)
        port = NetToHost16(address.port);
    CloseSocket(socket);
    return port;
}

// One device's handle with a read armed.
struct Reader {
    VarixHandle handle;
    uint8_t buffer[kVarixMaxFrame] = {};
    Event done{EventReset::kManual, false};

    // The next completed read (count, -2 or -3), or 0 when none came within the bound.
    int32_t Next() {
        done.Reset();
        int32_t count = 0;
        if (handle.StartRead(buffer, sizeof buffer, &done) != 0 || done.Wait(kWaitBound) != kWaitObject0 ||
            !handle.GetReadResult(count))
            return 0;
        return count;
    }
};

class VarixCableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SocketsStartup(0x0101), 0);
        const uint16_t first = FreeUdpPort();
        const uint16_t second = FreeUdpPort();
        ASSERT_NE(first, 0);
        ASSERT_NE(second, 0);
        std::ofstream(m_root.Path() / "varix.conf") << "devices 3\n"
                                                    << "cable 0 " << first << " 127.0.0.1:" << second << "\n"
                                                    << "cable 1 " << second << " 127.0.0.1:" << first << "\n";
    }
    void TearDown() override { SocketsCleanup(); }

    testing_support::TempRoot m_root;
};

TEST_F(VarixCableTest, CarriesFramesWholeAndReportsTheFarEndComingAndGoing) {
    Reader a;
    Reader b;
    ASSERT_EQ(a.handle.Open("\\\\.\\Varix0_0", VarixAccess::kOverlappedReadWrite), 0u);
    ASSERT_EQ(b.handle.Open("\\\\.\\Varix0_1", VarixAccess::kOverlappedReadWrite), 0u);
    EXPECT_EQ(a.Next(), kVarixReadLinkUp);
    EXPECT_EQ(b.Next(), kVarixReadLinkUp);

    uint8_t frame[kVarixMaxFrame];
    for (uint32_t i = 0; i < sizeof frame; ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    uint32_t written = 0;
    ASSERT_EQ(a.handle.Write(frame, sizeof frame, written), 0u);
    ASSERT_EQ(b.Next(), static_cast<int32_t>(sizeof frame));
    EXPECT_EQ(std::memcmp(b.buffer, frame, sizeof frame), 0);

    b.handle.Close();
    EXPECT_EQ(a.Next(), kVarixReadLinkDown);
}

TEST_F(VarixCableTest, DropsDatagramsFromAnyoneButTheFarEnd) {
    Reader b;
    ASSERT_EQ(b.handle.Open("\\\\.\\Varix0_1", VarixAccess::kOverlappedReadWrite), 0u);
    ASSERT_TRUE(b.handle.GetUnit()->IsCableRunning());
    // A stranger on another port sends a well-formed frame to b's cable end.
    const std::string conf = [this] {
        std::ifstream file(m_root.Path() / "varix.conf");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    const size_t at = conf.find("cable 1 ") + 8;
    const auto bPort = static_cast<uint16_t>(std::stoi(conf.substr(at)));
    SocketHandle stranger = OpenSocket(SocketKind::Datagram);
    ASSERT_EQ(BindSocket(stranger, MakeSockAddrIn(kLoopback, 0)), 0);
    const uint8_t frame[4] = {0x54, 0x01, 0x12, 0x00};
    ASSERT_EQ(SendDatagram(stranger, MakeSockAddrIn(kLoopback, bPort), frame, sizeof frame), 4);
    // Then the real far end comes up and sends a frame of its own: b reads the link coming up
    // and that frame, nothing of the stranger's.
    Reader a;
    ASSERT_EQ(a.handle.Open("\\\\.\\Varix0_0", VarixAccess::kOverlappedReadWrite), 0u);
    EXPECT_EQ(b.Next(), kVarixReadLinkUp);
    const uint8_t own[15] = {0x54, 0x01, 0x12};
    uint32_t written = 0;
    ASSERT_EQ(a.handle.Write(own, sizeof own, written), 0u);
    EXPECT_EQ(b.Next(), 15);
    CloseSocket(stranger);
}

TEST_F(VarixCableTest, ADeviceWithoutACableRunsNone) {
    VarixHandle c;
    ASSERT_EQ(c.Open("\\\\.\\Varix0_2", VarixAccess::kOverlappedReadWrite), 0u);
    EXPECT_FALSE(c.GetUnit()->IsCableRunning());
}

}  // namespace
}  // namespace platform
