// Tests of the advertisement sender: what it sends, when the first advertisement leaves, the
// advertisements asked for, that a zero host id suppresses sending, and that sends that keep
// failing are an error line a minute. Advertisements go to a socket on 127.0.0.1 here.
#include "objects/discovery/AdvertiseSend.h"

#include "foundation/Random.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "platform/Socket.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using test_objects::TraceCapture;
using testing_support::WatchedClock;

constexpr uint32_t kOwnHost = 0x0A4E0007;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint16_t kConfigPort = 7001;
constexpr uint32_t kInterval = 4300;
constexpr int kReceiveBoundMs = 10000;

class AdvertiseSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CObjDirWriteLock directory;
        CGlobalObjDirectory::GetInstance()->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, kConfigPort);
        ASSERT_EQ(m_listener.Create(false), 0);
        ASSERT_EQ(m_listener.Bind(0, nullptr), 0);
        platform::SockAddrIn address;
        ASSERT_EQ(platform::GetLocalAddress(m_listener.GetHandle(), &address), 0);
        m_nPort = platform::NetToHost16(address.port);
    }
    void TearDown() override {
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // The next advertisement that arrives within the bound.
    std::optional<AdvertisementPacket> Next(int boundMs = kReceiveBoundMs) {
        if (m_listener.WaitForRead(boundMs) <= 0)
            return std::nullopt;
        AdvertisementPacket::Bytes bytes;
        CInetAddr source;
        if (m_listener.ReceiveFrom(&source, bytes, sizeof bytes) != static_cast<int>(sizeof bytes))
            return std::nullopt;
        AdvertisementPacket packet;
        if (!packet.Parse(bytes))
            return std::nullopt;
        return packet;
    }

    InetSocket m_listener;
    uint16_t m_nPort = 0;
};

TEST_F(AdvertiseSendTest, SendsItsIdentityAndTheCurrentConfigurationNumber) {
    CAdvertiseSend sender(m_nPort, kInterval, kLoopback);
    sender.SendAdvertisement();
    std::optional<AdvertisementPacket> first = Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->m_nAdvSeq, 1u);
    EXPECT_EQ(first->m_nHostId, kOwnHost);
    EXPECT_EQ(first->m_nInterval, kInterval);
    EXPECT_EQ(first->m_nServicePort, kConfigPort);
    uint32_t configNumber = 0;
    {
        CObjDirWriteLock directory;
        directory->SetHostName(0, "renamed");
        configNumber = directory->GetConfigNumber();
    }
    EXPECT_EQ(first->m_nVerSeq, configNumber - 1);

    sender.SendAdvertisement();
    std::optional<AdvertisementPacket> second = Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->m_nAdvSeq, 2u);
    EXPECT_EQ(second->m_nVerSeq, configNumber);
}

TEST_F(AdvertiseSendTest, AZeroHostIdSendsNothing) {
    TraceCapture trace({0});
    SetHostIdOfThisHub(0);
    CAdvertiseSend sender(m_nPort, kInterval, kLoopback);
    sender.SendAdvertisement();
    sender.SendAdvertisement();
    EXPECT_EQ(trace.Count("CAdvertiseSend::SendAdvertisement: Advertise not sent. HostId is zero!"), 2);
    EXPECT_EQ(sender.GetNextSequence(), 1u);
    // Once the host id is known the next advertisement leaves, still the first of its sequence.
    SetHostIdOfThisHub(kOwnHost);
    sender.SendAdvertisement();
    std::optional<AdvertisementPacket> packet = Next();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->m_nAdvSeq, 1u);
    EXPECT_EQ(packet->m_nHostId, kOwnHost);
}

TEST_F(AdvertiseSendTest, TheFirstAdvertisementLeavesAfterTheSeededDelayAndOneInterval) {
    WatchedClock clock;
    platform::ScopedClock installed(clock);
    CRandom random(CAdvertiseSend::kMinStartDelayMs, CAdvertiseSend::kMaxStartDelayMs, kOwnHost & 0xFF);
    const uint32_t delay = random.Next();

    CAdvertiseSend sender(m_nPort, kInterval, kLoopback);
    sender.Start();
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(delay);
    ASSERT_TRUE(clock.AwaitWaitsEnded(1));
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(kInterval - 1);
    EXPECT_FALSE(Next(50).has_value());
    clock.Advance(1);
    std::optional<AdvertisementPacket> first = Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->m_nAdvSeq, 1u);
    ASSERT_TRUE(clock.AwaitWaitsEnded(2));
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(kInterval);
    std::optional<AdvertisementPacket> second = Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->m_nAdvSeq, 2u);
    sender.Shutdown();
}

// A host just heard may not know this hub: an advertisement asked for leaves at once, but not
// twice within the gap; asked during the start delay, the first leaves right after the delay
// rather than one interval later, and whoever waits for it is told once.
TEST_F(AdvertiseSendTest, AnAdvertisementAskedForLeavesAtOnceOrRightAfterTheStartDelay) {
    WatchedClock clock;
    platform::ScopedClock installed(clock);
    CRandom random(CAdvertiseSend::kMinStartDelayMs, CAdvertiseSend::kMaxStartDelayMs, kOwnHost & 0xFF);
    const uint32_t delay = random.Next();
    std::atomic<int> announced = 0;

    CAdvertiseSend sender(m_nPort, kInterval, kLoopback);
    sender.SetOnFirstAdvertisement([&announced] { ++announced; });
    sender.Start();
    ASSERT_TRUE(clock.AwaitWaiter());
    sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "nothing leaves during the start delay";
    clock.Advance(delay);
    std::optional<AdvertisementPacket> first = Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->m_nAdvSeq, 1u);
    // Told before the thread waits its interval.
    ASSERT_TRUE(clock.AwaitWaitsEnded(1));
    ASSERT_TRUE(clock.AwaitWaiter());
    EXPECT_EQ(announced, 1);

    sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "within the gap";
    clock.Advance(CAdvertiseSend::kMinAskGapMs);
    sender.AdvertiseNow();
    std::optional<AdvertisementPacket> second = Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->m_nAdvSeq, 2u);
    EXPECT_EQ(announced, 1);
    sender.Shutdown();
    sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "nothing once stopped";
}

// A hub that asked this one something before this one heard of it waits for an answer: the
// advertisement leaves at once, during the start delay too, and whoever waits for the first is
// told; not twice within the gap, and the start delay's own first advertisement still follows.
TEST_F(AdvertiseSendTest, AnAdvertisementForARequestLeavesAtOnceEvenDuringTheStartDelay) {
    WatchedClock clock;
    platform::ScopedClock installed(clock);
    CRandom random(CAdvertiseSend::kMinStartDelayMs, CAdvertiseSend::kMaxStartDelayMs, kOwnHost & 0xFF);
    const uint32_t delay = random.Next();
    std::atomic<int> announced = 0;

    CAdvertiseSend sender(m_nPort, kInterval, kLoopback);
    sender.SetOnFirstAdvertisement([&announced] { ++announced; });
    sender.Start();
    ASSERT_TRUE(clock.AwaitWaiter());
    sender.AdvertiseForRequest();
    std::optional<AdvertisementPacket> first = Next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->m_nAdvSeq, 1u);
    EXPECT_EQ(announced, 1);
    sender.AdvertiseForRequest();
    EXPECT_FALSE(Next(50).has_value()) << "within the gap";

    clock.Advance(delay);
    ASSERT_TRUE(clock.AwaitWaitsEnded(1));
    ASSERT_TRUE(clock.AwaitWaiter());
    clock.Advance(kInterval);
    std::optional<AdvertisementPacket> second = Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->m_nAdvSeq, 2u);
    EXPECT_EQ(announced, 1);
    sender.Shutdown();
}

TEST_F(AdvertiseSendTest, SendsThatKeepFailingAreOneErrorLineAMinute) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    TraceCapture trace({0});
    // Port 0 takes no datagram: every send fails, as where the broadcast has no route.
    CAdvertiseSend sender(0, kInterval, kLoopback);
    for (int i = 0; i < 28; ++i) {
        sender.SendAdvertisement();
        clock.Advance(kInterval);
    }
    EXPECT_EQ(trace.Count("CAdvertiseSend::SendAdvertisement: send failed!"), 2);
    EXPECT_EQ(trace.Count("CAdvertiseSend::SendAdvertisement: send failed! (14 times in the last minute)"), 1);
}

}  // namespace
