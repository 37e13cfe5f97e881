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

#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A4F0001;

// A receiver started on a free port of 127.0.0.1, every line of the log captured.
class AdvertiseLogFloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        COutsideInputLine::ForgetAllSources();
        port = rudp_test::FreeUdpPort();
        ASSERT_NE(port, 0);
        advertise.emplace(port, 4300);
        ASSERT_TRUE(advertise->IsListening());
        advertise->Start();
    }
    void TearDown() override {
        Stop();
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // Ends the receiver, so that every line it writes is in the capture.
    void Stop() {
        if (!advertise.has_value())
            return;
        advertise->Shutdown();
        advertise.reset();
    }
    CInetAddr To() const { return CInetAddr(rudp_test::kLoopback, port); }
    // An advertisement of a reserved host id: once its refusal is counted, the receiver has read
    // what was sent before it.
    static std::vector<uint8_t> Marker() {
        AdvertisementPacket::Bytes marker;
        AdvertisementPacket().Serialize(marker);
        return std::vector<uint8_t>(std::begin(marker), std::end(marker));
    }
    bool MarkersRefused(uint32_t count) {
        return testing_support::BecomesTrue(
            [&] { return advertise->GetRefusedCount(AdvertRefusal::ReservedHostId) == count; });
    }

    testing_support::TraceCapture trace{testing_support::TraceCapture::AllModules{}};
    uint16_t port = 0;
    std::optional<CAdvertise> advertise;
};

TEST_F(AdvertiseLogFloodTest, DatagramsOfTheWrongSizeAreOneLineForTheirSender) {
    constexpr int kRounds = 40;
    constexpr int kPerRound = 100;  // within what the socket buffers hold, so that none is lost
    const std::vector<uint8_t> garbage(AdvertisementPacket::kSize - 1, 0xA5);
    rudp_test::RawPeer flooder;
    // Each round ends with a marker: once it is refused, the receiver has read the round.
    for (uint32_t round = 1; round <= kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            flooder.Send(To(), garbage);
        flooder.Send(To(), Marker());
        ASSERT_TRUE(MarkersRefused(round));
    }
    Stop();
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CAdvertise::ReadAdvertisement: Wrong msg size! Probably software version mismatch.");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u) << kRounds * kPerRound << " datagrams";
}

// Datagrams larger than an advertisement (a reply of this hub's R/UDP services, which a stranger
// can aim at any port of a local address by naming it as its reply port) and empty ones, each from
// an address of its own: each sender's one line says the wrong size, none says a read error, and
// the receiver reads on at once.
TEST_F(AdvertiseLogFloodTest, DatagramsLargerThanAnAdvertisementOrEmptyAreOfTheWrongSizeNotReadErrors) {
    rudp_test::RawPeer large(0x7F000005);
    rudp_test::RawPeer empty(0x7F000006);
    for (int i = 0; i < 50; ++i) {
        large.Send(To(), std::vector<uint8_t>(200, 0xA5));
        empty.Send(To(), {});
    }
    large.Send(To(), Marker());
    ASSERT_TRUE(MarkersRefused(1));
    Stop();
    EXPECT_EQ(trace.Count("Read error!"), 0);
    EXPECT_EQ(trace.Count("Wrong msg size! Probably software version mismatch. (host=7F000005)"), 1);
    EXPECT_EQ(trace.Count("Wrong msg size! Probably software version mismatch. (host=7F000006)"), 1);
}

}  // namespace
