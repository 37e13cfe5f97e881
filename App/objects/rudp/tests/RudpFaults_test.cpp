// R/UDP through a broken network: requests from four threads and their
// replies pass relays on 127.0.0.1 that drop, duplicate, delay and reorder
// datagrams in both directions. Every request must get its own reply, no
// request may be delivered twice, and the statistics must add up.
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplyEndpoint.h"
#include "objects/rudp/RudpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "RudpTestSupport.h"
#include "testing/Sanitized.h"
#include "testing/UdpRelay.h"

namespace {

using namespace rudp_test;

constexpr int kRequestsPerThread = testing_support::kSanitizedBuild ? 1500 : 10000;
constexpr int kThreads = 4;
constexpr int kTotal = kThreads * kRequestsPerThread;
// Many tries that start short and grow: a lost datagram costs little, and a
// service thread held up by a reply of its own does not exhaust them.
constexpr uint32_t kTries = 8;
constexpr uint32_t kTriesTotalMs = 1000;
constexpr uint32_t kTriesGrowthPercent = 150;
constexpr uint32_t kReplyTimeoutMs = 3000;

testing_support::UdpFaults Faults(uint32_t seed) {
    testing_support::UdpFaults faults;
    faults.m_drop = 0.01;
    faults.m_duplicate = 0.01;
    faults.m_delay = 0.01;
    faults.m_reorder = 0.01;
    faults.m_maxDelayMs = 4;
    faults.m_seed = seed;
    return faults;
}

uint64_t Sum(const std::vector<std::unique_ptr<CRudpClient>>& clients, RudpCounter counter) {
    uint64_t sum = 0;
    for (const auto& client : clients)
        sum += client->GetStats().Snapshot()[counter];
    return sum;
}

TEST(RudpFaults, EveryRequestGetsItsOwnReplyOnceThroughABrokenNetwork) {
    const uint16_t servicePort = FreeUdpPort();
    const uint16_t replyPort = FreeUdpPort();
    CRudpServer service("Service");
    ASSERT_TRUE(service.Open(true, nullptr, servicePort));
    CRudpReplyEndpoint replies;
    ASSERT_TRUE(replies.Start(replyPort));

    // Replies travel through a relay of their own: requests leave with the
    // reply port rewritten to that relay.
    testing_support::UdpRelay replyRelay(replyPort, Faults(7));
    const uint16_t relayedReplyPort = replyRelay.Port();
    testing_support::UdpRelay requestRelay(servicePort, Faults(11), [&](std::vector<uint8_t>& datagram) {
        if (datagram.size() >= kRudpHeaderSize && datagram[1] == kRudpKindRequest &&
            platform::LoadBig16(datagram.data() + 8) == replyPort)
            platform::StoreBig16(datagram.data() + 8, relayedReplyPort);
    });

    CRudpClient responder("Responder", 1000);
    ASSERT_TRUE(responder.Open(false, nullptr, 0));
    ASSERT_TRUE(responder.SetRetries(kTries, kTriesTotalMs, true, kTriesGrowthPercent));

    std::atomic<bool> stop{false};
    std::mutex deliveredLock;
    std::set<int32_t> delivered;  // guarded by deliveredLock
    int deliveredTwice = 0;       // guarded by deliveredLock
    std::thread serviceThread([&] {
        CMessage request;
        while (!stop) {
            if (!service.WaitForMsg(&request, 20))
                continue;
            const int32_t argument = request.GetIntByTagString("ARG_");
            {
                std::lock_guard lock(deliveredLock);
                deliveredTwice += delivered.insert(argument).second ? 0 : 1;
            }
            CMessage reply;
            reply.SetId(request.GetId());
            reply.CopyReplyHeader(&request);
            (void)reply.SetIntByName("RES_", argument + 1);
            (void)responder.SendResult(&reply);
        }
    });

    std::vector<std::unique_ptr<CRudpClient>> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.push_back(std::make_unique<CRudpClient>(("Cli" + std::to_string(t + 1)).c_str(), kReplyTimeoutMs));
        ASSERT_TRUE(clients.back()->Open(false, nullptr, 0));
        ASSERT_TRUE(clients.back()->SetRetries(kTries, kTriesTotalMs, true, kTriesGrowthPercent));
    }
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::atomic<uint32_t> lastFailure{0};
    std::vector<std::thread> askers;
    const CHostEndpoint target(kLoopback, requestRelay.Port());
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            CRudpClient& client = *clients[static_cast<size_t>(t)];
            for (int i = 0; i < kRequestsPerThread; ++i) {
                const int32_t argument = t * 1000000 + i;
                CMessage request;
                request.SetId(static_cast<uint32_t>(argument));
                (void)request.SetIntByName("ARG_", argument);
                CMessage reply;
                if (!client.Request(target, &request, &reply, nullptr, 0)) {
                    ++failed;
                    lastFailure = client.GetLastError();
                    continue;
                }
                const bool own = reply.GetId() == static_cast<uint32_t>(argument) &&
                                 reply.GetIntByTagString("RES_") == argument + 1;
                ++(own ? answered : wrong);
            }
        });
    }
    for (std::thread& asker : askers)
        asker.join();
    stop = true;
    service.Interrupt();
    serviceThread.join();

    EXPECT_EQ(failed, 0) << "the last failure had error " << lastFailure;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered, kTotal);
    EXPECT_EQ(deliveredTwice, 0);
    EXPECT_EQ(delivered.size(), static_cast<size_t>(kTotal));

    // The faults happened, in both directions.
    const auto requestFaults = requestRelay.GetCounts();
    const auto replyFaults = replyRelay.GetCounts();
    EXPECT_GT(requestFaults.m_dropped, 0u);
    EXPECT_GT(requestFaults.m_duplicated, 0u);
    EXPECT_GT(requestFaults.m_reordered, 0u);
    EXPECT_GT(replyFaults.m_dropped, 0u);
    EXPECT_GT(replyFaults.m_duplicated, 0u);

    // The statistics count what happened.
    const RudpPortCounters served = service.GetStats().Snapshot();
    EXPECT_EQ(served[RudpCounter::MessageReceived], static_cast<uint32_t>(kTotal));
    EXPECT_GT(served[RudpCounter::DuplicateReceived], 0u) << "doubled and resent requests were dropped";
    EXPECT_EQ(served[RudpCounter::AckSent],
              served[RudpCounter::MessageReceived] + served[RudpCounter::DuplicateReceived]);
    EXPECT_EQ(Sum(clients, RudpCounter::SendOk), static_cast<uint64_t>(kTotal));
    EXPECT_EQ(Sum(clients, RudpCounter::ResultReceived), static_cast<uint64_t>(kTotal));
    EXPECT_GT(Sum(clients, RudpCounter::PacketSent), static_cast<uint64_t>(kTotal)) << "lost requests were sent again";
    EXPECT_EQ(Sum(clients, RudpCounter::ResultWait), 0u);

    const RudpPortCounters answers = responder.GetStats().Snapshot();
    EXPECT_EQ(answers[RudpCounter::ResultSent] + answers[RudpCounter::ResultSend], static_cast<uint32_t>(kTotal));
    const RudpPortCounters routed = replies.GetStats().Snapshot();
    EXPECT_EQ(routed[RudpCounter::MessageReceived], 0u) << "replies are routed, never delivered";
    EXPECT_GE(routed[RudpCounter::AckSent], static_cast<uint32_t>(kTotal));
}

}  // namespace
