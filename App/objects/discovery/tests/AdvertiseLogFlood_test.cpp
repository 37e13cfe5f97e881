// Datagrams of the wrong size sent to the advertisement port as fast as the receiver takes them:
// the log gets one line for their sender, not one per datagram.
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

}  // namespace
