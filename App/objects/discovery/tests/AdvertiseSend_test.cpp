// Tests of the advertisement sender: what it sends, when the first advertisement leaves, the
// advertisements asked for (for requests, none beside the interval's own; for hosts heard, one
// more an interval at most), that a zero host id suppresses sending, and that sends that keep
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

// A sender started on a watched clock, waiting out its start delay (the one its host id seeds),
// that counts the times it tells of its first advertisement.
struct StartedSender {
    // The host id of this hub when the sender was made (its seed).
    explicit StartedSender(uint16_t port, uint32_t hostId = kOwnHost)
        : delay(StartDelay(hostId)), sender(port, kInterval, kLoopback) {
        sender.SetOnFirstAdvertisement([this] { ++announced; });
        sender.Start();
    }
    static uint32_t StartDelay(uint32_t hostId) {
        CRandom random(CAdvertiseSend::kMinStartDelayMs, CAdvertiseSend::kMaxStartDelayMs, hostId & 0xFF);
        return random.Next();
    }
    // Moves the clock through the start delay, once the thread waits it out, and on until the
    // thread waits again (its interval).
    [[nodiscard]] bool PassStartDelay() {
        if (!clock.AwaitWaiter())
            return false;
        clock.Advance(delay);
        return clock.AwaitWaitsEnded(1) && clock.AwaitWaiter();
    }

    WatchedClock clock;
    platform::ScopedClock installed{clock};
    const uint32_t delay;
    std::atomic<int> announced = 0;
    CAdvertiseSend sender;
};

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

    // The sequence number of the next advertisement that arrives within the bound; 0 for none.
    uint32_t NextSequence() {
        const std::optional<AdvertisementPacket> packet = Next();
        return packet.has_value() ? packet->m_nAdvSeq : 0;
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

    // Requests of hubs not heard that ask faster than the interval: nothing leaves until the
    // interval since the last advertisement has run out, and then one, the interval's own.
    void RequestsThroughAnInterval(StartedSender& started, uint32_t nextSequence) {
        for (int ask = 0; ask < 10; ++ask)
            started.sender.AdvertiseForRequest();
        started.clock.Advance(kInterval - 1);
        started.sender.AdvertiseForRequest();
        EXPECT_FALSE(Next(50).has_value()) << "within the interval";
        started.clock.Advance(1);
        EXPECT_EQ(NextSequence(), nextSequence);
        ASSERT_TRUE(started.clock.AwaitWaitsEnded(2));
        ASSERT_TRUE(started.clock.AwaitWaiter());
        started.sender.AdvertiseForRequest();
        EXPECT_FALSE(Next(50).has_value()) << "one an interval";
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
    StartedSender started(m_nPort);
    ASSERT_TRUE(started.PassStartDelay());
    started.clock.Advance(kInterval - 1);
    EXPECT_FALSE(Next(50).has_value());
    started.clock.Advance(1);
    EXPECT_EQ(NextSequence(), 1u);
    ASSERT_TRUE(started.clock.AwaitWaitsEnded(2));
    ASSERT_TRUE(started.clock.AwaitWaiter());
    started.clock.Advance(kInterval);
    EXPECT_EQ(NextSequence(), 2u);
    started.sender.Shutdown();
}

// A host just heard new or restarted cannot know this hub: asked during the start delay, the first
// advertisement leaves right after the delay rather than one interval later, and whoever waits
// for it is told once; asked again, one leaves at once for a host heard once an interval, beside
// the interval's own, whatever requests ask.
TEST_F(AdvertiseSendTest, AnAdvertisementForAHostHeardLeavesAfterTheStartDelayThenOnceAnInterval) {
    StartedSender started(m_nPort);
    ASSERT_TRUE(started.clock.AwaitWaiter());
    started.sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "nothing leaves during the start delay";
    started.clock.Advance(started.delay);
    EXPECT_EQ(NextSequence(), 1u);
    // Told before the thread waits its interval.
    ASSERT_TRUE(started.clock.AwaitWaitsEnded(1));
    ASSERT_TRUE(started.clock.AwaitWaiter());
    EXPECT_EQ(started.announced, 1);

    started.sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "one for a host left within the interval";
    RequestsThroughAnInterval(started, 2);
    started.sender.AdvertiseNow();
    EXPECT_EQ(NextSequence(), 3u) << "the next host heard, an interval after the last asked for one";
    started.sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value());
    EXPECT_EQ(started.announced, 1);
    started.sender.Shutdown();
    started.sender.AdvertiseNow();
    EXPECT_FALSE(Next(50).has_value()) << "nothing once stopped";
}

// An advertisement for a host heard that did not leave (this hub's id not known yet) holds back
// none: the next host heard is answered at once, once it can be.
TEST_F(AdvertiseSendTest, AnAdvertisementForAHostHeardThatFailedHoldsBackNoneAfterIt) {
    TraceCapture trace({0});
    SetHostIdOfThisHub(0);
    StartedSender started(m_nPort, 0);
    ASSERT_TRUE(started.PassStartDelay());
    started.sender.AdvertiseNow();
    EXPECT_EQ(trace.Count("CAdvertiseSend::SendAdvertisement: Advertise not sent. HostId is zero!"), 1);
    SetHostIdOfThisHub(kOwnHost);
    started.sender.AdvertiseNow();
    EXPECT_EQ(NextSequence(), 1u) << "the next host heard is answered at once";
    EXPECT_EQ(started.announced, 1);
    started.sender.Shutdown();
}

// A hub that asked this one something before this one heard of it waits for an answer: the
// advertisement leaves at once, during the start delay too, and whoever waits for the first is
// told; the start delay's own first advertisement still follows, an interval after the delay,
// and later requests add none to the interval's own.
TEST_F(AdvertiseSendTest, AnAdvertisementForARequestLeavesAtOnceEvenDuringTheStartDelay) {
    StartedSender started(m_nPort);
    ASSERT_TRUE(started.clock.AwaitWaiter());
    started.sender.AdvertiseForRequest();
    EXPECT_EQ(NextSequence(), 1u);
    EXPECT_EQ(started.announced, 1);
    started.sender.AdvertiseForRequest();
    EXPECT_FALSE(Next(50).has_value()) << "within the interval";

    ASSERT_TRUE(started.PassStartDelay());
    RequestsThroughAnInterval(started, 2);
    EXPECT_EQ(started.announced, 1);
    started.sender.Shutdown();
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
