// The port a service's reply leaves from: the service's own port while it can send, the reply
// sender's own port when it cannot (the service is being stopped), so that the reply still
// reaches its requester at once and does not wait for a retry that may never come.
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "RudpTestSupport.h"
#include "platform/Clock.h"
#include "testing/LoopbackPort.h"

namespace {

using namespace rudp_test;

constexpr uint16_t kSlot = 7;
constexpr uint32_t kCookie = 0x1234567;

struct ReplyPortCase {
    const char* name;
    bool serviceStopping;  // the service's socket is shut down before its thread replies
};

class RudpReplyPortTable : public ::testing::TestWithParam<ReplyPortCase> {};

// A service thread answers one request from a raw peer through the reply sender, naming its
// own endpoint; the peer reads where the reply comes from. The manual clock keeps the sender
// from trying again, so a reply whose first send was lost never arrives.
TEST_P(RudpReplyPortTable, TheReplyLeavesAtOnceFromTheServiceOrElseFromTheSender) {
    platform::FakeClock clock;
    const platform::ScopedClock manualTime(clock);
    const uint16_t servicePort = testing_support::UnusedLoopbackPort();
    ASSERT_NE(servicePort, 0);
    CRudpReplySender sender;
    ASSERT_TRUE(sender.Start());
    CRudpServer service("Service");
    ASSERT_TRUE(service.Open(true, nullptr, servicePort));
    service.SetReplySender(&sender);

    std::promise<void> received;
    std::promise<void> answer;
    std::thread serving([&] {
        CMessage request;
        const bool got = service.WaitForMsg(&request, kArrivalMs);
        received.set_value();
        answer.get_future().wait();
        if (!got)
            return;
        CMessage reply;
        reply.SetId(request.GetId());
        reply.CopyReplyHeader(&request);
        static_cast<void>(reply.SetIntByName("RES_", 8));
        EXPECT_TRUE(sender.Send(reply, &service));
    });

    RawPeer peer;
    peer.Send(CInetAddr(kLoopback, servicePort),
              Datagram(kRudpLevel, kRudpKindRequest, 1, ResultRecord(5, 7), peer.Port(), kSlot, kCookie));
    received.get_future().wait();
    if (GetParam().serviceStopping)
        service.Interrupt();
    answer.set_value();
    serving.join();

    const Packet acknowledgement = peer.Receive();
    EXPECT_EQ(acknowledgement.m_bytes.size(), kRudpAckSize) << "the request was acknowledged";
    const Packet reply = peer.Receive();
    ASSERT_GT(reply.m_bytes.size(), kRudpHeaderSize) << "the reply came";
    EXPECT_EQ(reply.m_bytes[rudp_offset::kKind], kRudpKindReply);
    EXPECT_EQ(platform::LoadBig16(reply.m_bytes.data() + rudp_offset::kSlotIndex), kSlot);
    EXPECT_EQ(platform::LoadBig32(reply.m_bytes.data() + rudp_offset::kSlotCookie), kCookie);
    if (GetParam().serviceStopping)
        EXPECT_NE(reply.m_from.GetPort(), servicePort) << "from the sender's own port";
    else
        EXPECT_EQ(reply.m_from.GetPort(), servicePort) << "from the port the request came to";
    EXPECT_TRUE(peer.Receive(0).m_bytes.empty()) << "sent once";
}

INSTANTIATE_TEST_SUITE_P(Cases, RudpReplyPortTable,
                         ::testing::Values(ReplyPortCase{"ServiceSends", false},
                                           ReplyPortCase{"ServiceStopping", true}),
                         [](const ::testing::TestParamInfo<ReplyPortCase>& info) { return info.param.name; });

}  // namespace
