// Configuration requests from a requester that never acknowledges, as fast as the service takes
// them: the replies that cannot go out write one line for their destination, not one each.
#include "objects/discovery/SendConfigSvc.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/ServicePortMap.h"
#include "testing/BoundedWait.h"
#include "testing/LogFlood.h"
#include "testing/TraceCapture.h"
#include "testing/UdpDrops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A520001;

TEST(SendConfigSvcLogFloodTest, RepliesThatCannotGoOutAreOneLineForTheirDestination) {
    constexpr uint32_t kRounds = 20;
    constexpr uint32_t kPerRound = 100;  // within what the socket buffers hold
    SetHostIdOfThisHub(kOwnHost);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    const uint16_t configPort = rudp_test::FreeUdpPort();
    ASSERT_NE(configPort, 0);
    {
        CServicePortMap ports(0, 4300, configPort);
        CSendConfigSvc service(configPort);
        ports.StartServices();
        service.Start();
        rudp_test::RawPeer deaf;
        const CInetAddr to(rudp_test::kLoopback, configPort);
        std::vector<uint8_t> request(CMessage(16, 16).GetWireSize());
        ASSERT_EQ(CMessage(16, 16).Serialize(request.data(), request.size()), request.size());
        for (uint32_t round = 0; round < kRounds; ++round) {
            for (uint32_t i = 0; i < kPerRound; ++i)
                deaf.Send(to, rudp_test::Datagram(kRudpLevel, kRudpKindRequest, round * kPerRound + i + 1, request,
                                                  deaf.Port()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A requester that acknowledges is answered once the service has read the flood (what the
        // system did not drop at its full socket: a sanitized build reads more slowly than that).
        ASSERT_TRUE(testing_support::BecomesTrue([&] {
            return service.GetRequestCount() + testing_support::UdpDropsAtPort(configPort) >= kRounds * kPerRound;
        })) << service.GetRequestCount()
            << " requests read";
        CRudpClient client("ConfigTest", 1000);
        ASSERT_TRUE(client.Open(false, nullptr, 0));
        CMessage question(16, 16);
        CMessage answer(16, 16);
        EXPECT_TRUE(client.Request(CHostEndpoint(rudp_test::kLoopback, configPort), &question, &answer, nullptr, 0));
        ASSERT_NE(RudpGetReplySender(), nullptr);
        EXPECT_GT(RudpGetReplySender()->GetCounts().dropped, 0u) << "replies to the deaf requester were dropped";
    }
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CSendConfigSvc::HandleMessage: reply not sent!");
    EXPECT_LE(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u) << kRounds * kPerRound << " requests";
    SetHostIdOfThisHub(1);
}

}  // namespace
