// A hub whose configuration file lists phone lines and asks for no boards (no N line) runs them
// on remote simulated lines in place of the boards: with the test receiver, each line's records
// reach the receiver's peer, the first being the busy-out that makes it idle, numbered in file
// order.
#include "tools/corvane/tests/CorvaneRig.h"

#include "foundation/TaggedRecord.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

namespace {

using namespace corvane_test;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kBusyOutRecord = 5;

class ConfiguredSimLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::SocketsStartup(0x0101));
        m_peer = platform::OpenSocket(platform::SocketKind::Datagram);
        ASSERT_NE(platform::kInvalidSocket, m_peer);
        ASSERT_EQ(0, platform::BindSocket(m_peer, platform::MakeSockAddrIn(kLoopback, 0)));
        platform::SockAddrIn bound;
        ASSERT_EQ(0, platform::GetLocalAddress(m_peer, &bound));
        m_rig.Seed();
        Set("TestReceiverPort", FreePorts(1));
        Set("TestLinkPort", platform::NetToHost16(bound.port));
    }
    void TearDown() override {
        platform::CloseSocket(m_peer);
        platform::SocketsCleanup();
    }

    void Set(const std::string& name, uint32_t value) {
        const std::string command = kBin + "/regtool --registry " + (m_rig.Root() / "registry.db").string() +
                                    " set \"HKLM\\SOFTWARE\\Orvik Systems\\Tovra\" " + name + " dword " +
                                    std::to_string(value);
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    // The next record the peer receives; false when none comes within the bound.
    bool NextRecord(CTaggedRecord& record) {
        uint8_t datagram[512];
        if (platform::WaitReadable(m_peer, 60000) != 1)
            return false;
        const int length = platform::ReceiveDatagram(m_peer, nullptr, datagram, sizeof datagram);
        record.RemoveAll();
        return length > 0 && record.Parse(datagram, static_cast<size_t>(length)) != 0;
    }

    CorvaneRig m_rig;
    platform::SocketHandle m_peer = platform::kInvalidSocket;
};

TEST_F(ConfiguredSimLinesTest, EachConfiguredLineStartsIdleOnASimulatedLineInFileOrder) {
    WriteFile(m_rig.Root() / "hub.cfg", "H,1\nB,7000\nA,8100\nS,Studio1,,2,{S301,S302}\nP,301\nP,302\n");
    m_rig.Start(m_rig.Root() / "hub.cfg", {"--test-receiver"});
    ASSERT_TRUE(m_rig.WaitUntilStarted()) << m_rig.Transcript();
    for (int32_t line = 0; line < 2; ++line) {
        CTaggedRecord record;
        ASSERT_TRUE(NextRecord(record)) << m_rig.Transcript();
        EXPECT_EQ(kBusyOutRecord, record.GetId());
        EXPECT_EQ(line, record.GetIntByTagString("LINE"));
        EXPECT_EQ(0, record.GetIntByTagString("BUSY"));
    }
    EXPECT_FALSE(m_rig.Saw("InitPhoneLines: Started")) << "the boards' lines are not made";
    EXPECT_EQ(0, m_rig.Terminate()) << m_rig.Transcript();
}

}  // namespace
