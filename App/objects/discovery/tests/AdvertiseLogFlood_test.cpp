// Datagrams of the wrong size sent to the advertisement port as fast as the receiver takes them:
// the log gets one line for their sender, not one per datagram; and one larger than an
// advertisement or empty is of the wrong size, not a read error.
#include "objects/discovery/Advertise.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "testing/BoundedWait.h"
#include "testing/LogFlood.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A4F0001;

TEST(AdvertiseLogFloodTest, DatagramsOfTheWrongSizeAreOneLineForTheirSender) {
    constexpr int kRounds = 40;
    constexpr int kPerRound = 100;  // within what the socket buffers hold, so that none is lost
    SetHostIdOfThisHub(kOwnHost);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    const uint16_t port = rudp_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    {
        CAdvertise advertise(port, 4300);
        ASSERT_TRUE(advertise.IsListening());
        advertise.Start();
        // Each round ends with an advertisement of a reserved host id, whose refusal is counted:
        // once it is, the receiver has read the round.
        AdvertisementPacket::Bytes marker;
        AdvertisementPacket().Serialize(marker);
        const std::vector<uint8_t> markerBytes(std::begin(marker), std::end(marker));
        const std::vector<uint8_t> garbage(AdvertisementPacket::kSize - 1, 0xA5);
        rudp_test::RawPeer flooder;
        const CInetAddr to(rudp_test::kLoopback, port);
        for (uint32_t round = 1; round <= kRounds; ++round) {
            for (int i = 0; i < kPerRound; ++i)
                flooder.Send(to, garbage);
            flooder.Send(to, markerBytes);
            ASSERT_TRUE(testing_support::BecomesTrue(
                [&] { return advertise.GetRefusedCount(AdvertRefusal::ReservedHostId) == round; }));
        }
        advertise.Shutdown();
    }
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CAdvertise::ReadAdvertisement: Wrong msg size! Probably software version mismatch.");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u) << kRounds * kPerRound << " datagrams";
    CGlobalObjDirectory::DestroyInstance();
    SetHostIdOfThisHub(1);
}

// Datagrams larger than an advertisement (a reply of this hub's R/UDP services, which a stranger
// can aim at any port of a local address by naming it as its reply port) and empty ones, each from
// an address of its own: each sender's one line says the wrong size, none says a read error, and
// the receiver reads on at once.
TEST(AdvertiseLogFloodTest, DatagramsLargerThanAnAdvertisementOrEmptyAreOfTheWrongSizeNotReadErrors) {
    SetHostIdOfThisHub(kOwnHost);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    const uint16_t port = rudp_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    {
        CAdvertise advertise(port, 4300);
        ASSERT_TRUE(advertise.IsListening());
        advertise.Start();
        AdvertisementPacket::Bytes marker;
        AdvertisementPacket().Serialize(marker);
        const CInetAddr to(rudp_test::kLoopback, port);
        rudp_test::RawPeer large(0x7F000005);
        rudp_test::RawPeer empty(0x7F000006);
        for (int i = 0; i < 50; ++i) {
            large.Send(to, std::vector<uint8_t>(200, 0xA5));
            empty.Send(to, {});
        }
        large.Send(to, std::vector<uint8_t>(std::begin(marker), std::end(marker)));
        ASSERT_TRUE(testing_support::BecomesTrue(
            [&] { return advertise.GetRefusedCount(AdvertRefusal::ReservedHostId) == 1; }));
        advertise.Shutdown();
    }
    EXPECT_EQ(trace.Count("Read error!"), 0);
    EXPECT_EQ(trace.Count("Wrong msg size! Probably software version mismatch. (host=7F000005)"), 1);
    EXPECT_EQ(trace.Count("Wrong msg size! Probably software version mismatch. (host=7F000006)"), 1);
    CGlobalObjDirectory::DestroyInstance();
    SetHostIdOfThisHub(1);
}

}  // namespace
