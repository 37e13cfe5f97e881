// Datagrams of the wrong size sent to the advertisement port as fast as the receiver takes them:
// the log gets one line for their sender, not one per datagram.
#include "objects/discovery/Advertise.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A4F0001;

// Waits (bounded in real time) until the condition holds.
template <class Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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
            ASSERT_TRUE(Eventually([&] { return advertise.GetRefusedCount(AdvertRefusal::ReservedHostId) == round; }));
        }
        advertise.Shutdown();
    }
    size_t bytes = 0;
    for (const std::string& line : trace.Lines())
        bytes += line.size();
    EXPECT_EQ(trace.Count("CAdvertise::ReadAdvertisement: Wrong msg size! Probably software version mismatch."), 1);
    EXPECT_LT(bytes, 10000u) << kRounds * kPerRound << " datagrams";
    CGlobalObjDirectory::DestroyInstance();
    SetHostIdOfThisHub(1);
}

}  // namespace
