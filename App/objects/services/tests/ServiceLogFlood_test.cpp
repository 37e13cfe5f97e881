// Requests from a host the service does not know, sent as fast as the service takes them: the
// log gets one line for their sender, not one per request.
#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "testing/BoundedWait.h"
#include "testing/LogFlood.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kOwnHost = 0x0A510001;
constexpr uint32_t kStranger = 0x0A5100EE;

// The wire form of a request from a host that no advertisement announced.
std::vector<uint8_t> StrangersRequest() {
    CMessage record(16, 16);
    record.SetId(2006);
    record.SetInt(MakeTag("H_ID"), static_cast<int32_t>(kStranger));
    record.SetInt(MakeTag("OBJT"), static_cast<int32_t>(OT_STUDIO));
    record.SetInt(MakeTag("INDX"), 1);
    std::vector<uint8_t> payload(record.GetWireSize());
    EXPECT_EQ(record.Serialize(payload.data(), payload.size()), payload.size());
    return payload;
}

TEST(ServiceLogFloodTest, RequestsFromAnUnknownHostAreOneLineForTheirSender) {
    constexpr uint32_t kRounds = 20;
    constexpr uint32_t kPerRound = 100;  // within what the socket buffers hold, so that none is lost
    SetHostIdOfThisHub(kOwnHost);
    COutsideInputLine::ForgetAllSources();
    testing_support::TraceCapture trace(testing_support::TraceCapture::AllModules{});
    test_objects::FakeProxyHelper helper;
    const uint16_t port = rudp_test::FreeUdpPort();
    ASSERT_NE(port, 0);
    {
        CServicePortMap ports(8100, 4300, rudp_test::FreeUdpPort());
        ports.GetService(OT_STUDIO, &helper, port);
        CService& service = *ports.FindService(port);
        ASSERT_TRUE(service.IsListening());
        ports.StartServices();
        rudp_test::RawPeer flooder;
        const CInetAddr to(rudp_test::kLoopback, port);
        const std::vector<uint8_t> payload = StrangersRequest();
        for (uint32_t round = 1; round <= kRounds; ++round) {
            for (uint32_t i = 0; i < kPerRound; ++i)
                flooder.Send(to, rudp_test::Datagram(3, kRudpKindUnacknowledged, round * kPerRound + i, payload));
            ASSERT_TRUE(testing_support::BecomesTrue([&] { return service.GetRefusedCount() == round * kPerRound; }));
        }
    }
    const testing_support::LogMeasure log = testing_support::MeasureLog(
        trace.Lines(), "CService::HandleMessage: Request from unknown host 0xA5100EE dropped!");
    EXPECT_EQ(log.containing, 1);
    EXPECT_LT(log.bytes, 10000u) << kRounds * kPerRound << " requests";
    SetHostIdOfThisHub(1);
}

}  // namespace
