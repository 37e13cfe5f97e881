// R/UDP through a broken network: requests from many threads and their
// replies pass relays on 127.0.0.1 that lose (each datagram on its own
// chance), duplicate, delay and reorder datagrams in both directions. Every
// exchange gets its own reply or fails as the tries of a lossy network let it
// and is told so, no request may be carried out twice, and the statistics
// must add up. A requester that never acknowledges its replies costs the
// others nothing.
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySocket.h"
#include "objects/rudp/RudpServer.h"
#include "objects/rudp/SvcClientMap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AnsweringService.h"
#include "ExchangeOutcomes.h"
#include "LateRefusals.h"
#include "PacedRequesters.h"
#include "RudpTestSupport.h"
#include "objects/rudp/RudpRetries.h"
#include "testing/Sanitized.h"
#include "testing/UdpRelay.h"

namespace {

using namespace rudp_test;
using testing_support::UdpRelay;

constexpr int kRequestsPerThread = testing_support::kSanitizedBuild ? 1500 : 10000;
constexpr int kThreads = 4;
constexpr int kTotal = kThreads * kRequestsPerThread;
// Many tries that start short and grow: a lost request costs little, and a
// service thread held up by a reply of its own does not exhaust them. The
// replies keep the hub's table.
constexpr uint32_t kTries = 8;
constexpr uint32_t kTriesTotalMs = 1000;
constexpr uint32_t kTriesGrowthPercent = 150;
constexpr uint32_t kReplyTimeoutMs = 3000;
// The time-out of the hub's pooled clients, with which its requests wait for their replies.
constexpr uint32_t kHubReplyTimeoutMs = 1000;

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

testing_support::UdpFaults Loss(double share, uint32_t seed) {
    testing_support::UdpFaults faults;
    faults.m_drop = share;
    faults.m_seed = seed;
    return faults;
}

uint64_t Sum(const std::vector<std::unique_ptr<CRudpClient>>& clients, RudpCounter counter) {
    uint64_t sum = 0;
    for (const auto& client : clients)
        sum += client->GetStats().Snapshot()[counter];
    return sum;
}

// Waits, at most a watchdog's time, until the service's last replies are acknowledged or given
// up.
void AwaitRepliesSettled(const test_objects::AnsweringService& service) {
    EXPECT_EQ(service.AwaitRepliesSettled(std::chrono::seconds(5)), 0u);
}

// The service's statistics show each request delivered once, the doubled and resent ones (when
// the link doubles datagrams) dropped as duplicates, those it read too late to serve refused,
// and every one of them acknowledged.
void ExpectServiceCounted(const test_objects::AnsweringService& service, uint32_t delivered, bool doubled,
                          uint32_t refusedLate) {
    AwaitRepliesSettled(service);
    const RudpPortCounters served = service.GetServiceCounters();
    EXPECT_EQ(served[RudpCounter::MessageReceived], delivered);
    if (doubled) {
        EXPECT_GT(served[RudpCounter::DuplicateReceived], 0u) << "doubled and resent requests were dropped";
    }
    EXPECT_EQ(served[RudpCounter::AckSent],
              served[RudpCounter::MessageReceived] + served[RudpCounter::DuplicateReceived] + refusedLate);
    EXPECT_EQ(served[RudpCounter::ResultSent] + served[RudpCounter::ResultSend], delivered);
}

// Each thread's reply socket took the replies of its answered requests, once each, and
// acknowledged every copy.
void ExpectRepliesTaken(const std::vector<std::pair<RudpPortCounters, int>>& takenAndAnswered) {
    for (const auto& [taken, answered] : takenAndAnswered) {
        EXPECT_EQ(taken[RudpCounter::MessageReceived], static_cast<uint32_t>(answered))
            << "each thread's socket took its own replies, once each";
        EXPECT_GE(taken[RudpCounter::AckSent], static_cast<uint32_t>(answered));
    }
}

// Asks count requests in turn through the client on the calling thread, and then notes what its
// reply socket took and how many of them were answered.
void AskThrough(CRudpClient& client, const CHostEndpoint& target, int32_t first, int count, ExchangeOutcomes& outcomes,
                std::pair<RudpPortCounters, int>& taken) {
    int answered = 0;
    outcomes.AskInTurn(
        [&](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
            const bool ok = client.Request(target, &request, &reply, notDelivered, 0);
            answered += ok ? 1 : 0;
            return ok;
        },
        first, count);
    taken = {RudpThreadReplySocket()->GetStats().Snapshot(), answered};
}

// Four threads ask 10,000 requests each through a relay that loses, doubles, delays and reorders
// 1 % of the datagrams each way, each on its own chance. With eight tries a request loses all of
// them once in 10^16; its reply, with the four of the reply table, once in 10^8, so that 40,000
// exchanges fail less than once in 2,000 runs: at most one may fail (two, once in 10^7 runs),
// besides those that a starved service read too late to serve and refused (their requesters told).
TEST(RudpFaults, EveryRequestGetsItsOwnReplyOnceThroughABrokenNetwork) {
    const LateRefusals late(kLoopback, 0xFFFFFFFF);
    ExchangeOutcomes outcomes;
    test_objects::AnsweringService service(outcomes.Observer());
    ASSERT_NE(service.Port(), 0);
    // Requests, replies and every acknowledgement cross the relay, both ways broken.
    UdpRelay relay(service.Port(), Faults(11), UdpRelay::ReplyPorts::ThroughRelay);
    const CHostEndpoint target(kLoopback, relay.Port());
    std::vector<std::unique_ptr<CRudpClient>> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.push_back(std::make_unique<CRudpClient>(("Cli" + std::to_string(t + 1)).c_str(), kReplyTimeoutMs));
        ASSERT_TRUE(clients.back()->Open(false, nullptr, 0));
        ASSERT_TRUE(clients.back()->SetRetries(kTries, kTriesTotalMs, true, kTriesGrowthPercent));
    }
    std::vector<std::pair<RudpPortCounters, int>> taken(kThreads);
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            const auto i = static_cast<size_t>(t);
            AskThrough(*clients[i], target, t * 1000000, kRequestsPerThread, outcomes, taken[i]);
        });
    }
    for (std::thread& asker : askers)
        asker.join();

    outcomes.ExpectEach(kTotal, 1 + late.Failures());
    const auto faults = relay.GetCounts();
    EXPECT_GT(faults.m_dropped, 0u);
    EXPECT_GT(faults.m_duplicated, 0u);
    EXPECT_GT(faults.m_reordered, 0u);
    EXPECT_GT(Sum(clients, RudpCounter::PacketSent), static_cast<uint64_t>(kTotal)) << "lost requests were sent again";
    EXPECT_EQ(Sum(clients, RudpCounter::ResultWait), static_cast<uint64_t>(outcomes.Failed())) << "no reply missed";
    ExpectServiceCounted(service, outcomes.DeliveredInAll(), true, late.Get());
    ExpectRepliesTaken(taken);
}

// Many requesters at once through a relay that loses 5 % of the datagrams each way (requests,
// replies and every acknowledgement), each on its own chance, to a service that answers as a hub's
// do: 32 threads of one hub, each request borrowing a client of the hub's pool, and 32 hubs with a
// client each, all with the hub's own table (four tries of 250 ms) and wait for a reply (1000 ms).
// Each exchange gets its own reply once, or fails, is told so and is carried out once at most.
// An exchange fails when all four tries of its request are lost (0.05^4, 1 in 160,000), when all
// four of its reply are (as often), or when its request came through at the last try only while
// its acknowledgement and its reply's first try were lost (1 in 3 million): about 0.5 of 40,000.
// At most 5 may fail: 6 or more has a chance of 1 in 60,000 (besides those that a starved service
// read too late to serve and refused, their requesters told). The reply sender gives up a few
// dozen replies none of whose four tries was acknowledged (a reply, its acknowledgement or the
// refusal of a copy that came after the exchange lost each time); what each leaves is checked as
// every other outcome is.
TEST(RudpFaults, ThreadsOfOneHubAndHubsThroughFivePercentLossEachGetTheirOwnReplyOnceOrAreTold) {
    constexpr int kThreadsOfTheHub = 32;
    constexpr int kHubs = 32;
    constexpr int kRequestsEach = testing_support::kSanitizedBuild ? 150 : 625;
    constexpr int kAll = (kThreadsOfTheHub + kHubs) * kRequestsEach;
    constexpr int kMostFailed = 5;
    const LateRefusals late(kLoopback, 0xFFFFFFFF);
    ExchangeOutcomes outcomes;
    test_objects::AnsweringService service(outcomes.Observer());
    ASSERT_NE(service.Port(), 0);
    UdpRelay relay(service.Port(), Loss(0.05, 17), UdpRelay::ReplyPorts::ThroughRelay);
    const CHostEndpoint target(kLoopback, relay.Port());
    SvcClientMap::GetInstance();  // the hub's pool lives as long as the hub

    std::vector<std::pair<RudpPortCounters, int>> taken(kThreadsOfTheHub + kHubs);
    auto requester = [&](int number, const ExchangeOutcomes::Asking& ask) {
        int answered = 0;
        outcomes.AskInTurn(
            [&](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
                const bool ok = ask(request, reply, notDelivered);
                answered += ok ? 1 : 0;
                return ok;
            },
            number * 1000, kRequestsEach);
        taken[static_cast<size_t>(number)] = {RudpThreadReplySocket()->GetStats().Snapshot(), answered};
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsOfTheHub; ++t) {
        threads.emplace_back(requester, t, [&](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
            const BorrowedSvcClient client(0);
            return client.Get() != nullptr &&
                   client.Get()->Request(target, &request, &reply, notDelivered, kHubReplyTimeoutMs);
        });
    }
    std::vector<std::unique_ptr<CRudpClient>> hubs;
    for (int h = 0; h < kHubs; ++h) {
        hubs.push_back(std::make_unique<CRudpClient>(("Hub" + std::to_string(h + 1)).c_str(), kHubReplyTimeoutMs));
        ASSERT_TRUE(hubs.back()->Open(false, nullptr, 0));
    }
    for (int h = 0; h < kHubs; ++h) {
        CRudpClient& client = *hubs[static_cast<size_t>(h)];
        threads.emplace_back(requester, kThreadsOfTheHub + h,
                             [&client, &target](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
                                 return client.Request(target, &request, &reply, notDelivered, 0);
                             });
    }
    for (std::thread& thread : threads)
        thread.join();
    SvcClientMap::Release();

    outcomes.ExpectEach(kAll, kMostFailed + late.Failures());
    ExpectRepliesTaken(taken);
    EXPECT_GT(relay.GetCounts().m_dropped, 0u);
    ExpectServiceCounted(service, outcomes.DeliveredInAll(), false, late.Get());
    EXPECT_EQ(service.GetReplyCounts().dropped, 0u) << "every reply had a place";
    ::testing::Test::RecordProperty("repliesGivenUp", static_cast<int>(service.GetReplyCounts().abandoned));
}

// Room for a descriptor per requester kept open, besides the test's own.
void AllowOpenSockets(rlim_t count) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur >= count)
        return;
    limit.rlim_cur = std::min(count, limit.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// Through a relay that loses 20 % of the datagrams each way, 2,000 requesters that never spoke
// before (each at an address of its own, as the service sees it) ask once each, a few at a time,
// each on a thread of its own, with the table and time-out of the hub's own clients. A reply to a
// new address has all its tries as any other, so what fails is what four tries each way lose:
// every try of the request lost (1 in 625), every try of the reply lost (1 in 625), or a request
// through at its last try only while its acknowledgement and the reply's first try are lost;
// about 0.36 % in all, 7 of 2,000. At most 1 % (20) fail: more than that has a chance below 1 in
// 10,000 where only the link loses datagrams (and a starved service refuses none as late).
TEST(RudpFaults, FirstExchangesOfNewRequestersThroughTwentyPercentLossFailOnlyAsFourTriesDo) {
    constexpr int kRequesters = 2000;
    constexpr int kAtOnce = testing_support::kSanitizedBuild ? 16 : 32;
    AllowOpenSockets(kRequesters + 1024);
    const LateRefusals late(0x7F020000, 0xFFFF0000);  // the relay's fresh addresses
    ExchangeOutcomes outcomes;
    test_objects::AnsweringService service(outcomes.Observer());
    ASSERT_NE(service.Port(), 0);
    UdpRelay relay(service.Port(), Loss(0.2, 23), UdpRelay::ReplyPorts::ThroughRelay, UdpRelay::Sources::Fresh);
    const CHostEndpoint target(kLoopback, relay.Port());
    // Kept open to the end, so that no requester's port serves another after it.
    std::vector<std::unique_ptr<CRudpClient>> clients(kRequesters);
    std::atomic<int> unopened{0};
    auto askOnce = [&](int n) {
        auto client = std::make_unique<CRudpClient>("New", kHubReplyTimeoutMs);
        if (!client->Open(false, nullptr, 0)) {
            ++unopened;
            return;
        }
        outcomes.AskInTurn(
            [&](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
                return client->Request(target, &request, &reply, notDelivered, 0);
            },
            n, 1);
        clients[static_cast<size_t>(n)] = std::move(client);
    };
    AskEachFromANewThread(kRequesters, kAtOnce, askOnce);
    EXPECT_EQ(unopened, 0);
    outcomes.ExpectEach(kRequesters, kRequesters / 100 + late.Failures());
    EXPECT_EQ(service.GetReplyCounts().dropped, 0u) << "every reply to a new address had a place";
    EXPECT_GT(relay.GetCounts().m_dropped, static_cast<uint64_t>(kRequesters) / 2);
}

// A requester at an address that never acknowledges anything (the others' acknowledgements vouch
// for 127.0.0.1): it asks in bursts and counts the reply datagrams it draws.
class DeafRequester {
public:
    explicit DeafRequester(uint16_t servicePort) : m_service(kLoopback, servicePort) {
        CMessage request;
        request.SetId(1);
        static_cast<void>(request.SetIntByName("ARG_", 0));
        m_payload.resize(request.GetWireSize());
        EXPECT_EQ(request.Serialize(m_payload.data(), m_payload.size()), m_payload.size());
    }

    void Burst(size_t count) {
        for (size_t i = 0; i < count; ++i, ++m_nId)
            m_peer.Send(m_service, Datagram(kRudpLevel, kRudpKindRequest, m_nId, m_payload, m_peer.Port(), 0, 1));
    }
    // Reads what came until count datagrams have in all; false when they did not within a
    // watchdog's time.
    bool AwaitDrawn(size_t count) {
        while (m_nDrawn < count) {
            const Packet packet = m_peer.Receive();
            if (packet.m_bytes.empty())
                return false;
            m_nDrawn += packet.m_bytes.size() > kRudpAckSize ? 1 : 0;
        }
        return true;
    }
    // Reads what came meanwhile, without waiting; the datagrams drawn in all.
    size_t Drawn() {
        for (Packet packet = m_peer.Receive(0); !packet.m_bytes.empty(); packet = m_peer.Receive(0))
            m_nDrawn += packet.m_bytes.size() > kRudpAckSize ? 1 : 0;
        return m_nDrawn;
    }

private:
    RawPeer m_peer{0x7F000002};
    CInetAddr m_service;
    std::vector<uint8_t> m_payload;
    uint32_t m_nId = 1;
    size_t m_nDrawn = 0;
};

// A requester that never acknowledges costs the service no more than its window, however fast
// it asks: each request of its window draws the table's tries and no more, the rest are dropped
// at once, and the other requesters keep their rate. Phases with and without the deaf requester
// alternate, and the median of the ratios of what the others got done is compared. None of the
// others' requests fails, unless a starved service read it too late to serve and refused it.
TEST(RudpFaults, ARequesterThatNeverAcknowledgesCostsTheOthersNothing) {
    constexpr int kRounds = 7;
    constexpr auto kPhase = std::chrono::milliseconds(700);
    constexpr size_t kWindow = CRudpReplySender::kWindowPerDestination;
    constexpr size_t kBurst = kWindow + CRudpReplySender::kMaxQueuedPerDestination + 8;
    const LateRefusals late(kLoopback, 0xFFFFFFFF);
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    DeafRequester deaf(service.Port());
    std::vector<double> ratios;
    {
        PacedRequesters others(service.Port(), 4);
        for (int round = 0; round < kRounds; ++round) {
            const double quiet = others.ExchangesIn(kPhase);
            deaf.Burst(kBurst);
            const double withDeaf = others.ExchangesIn(kPhase);
            ratios.push_back(quiet > 0 ? withDeaf / quiet : 0);
            ASSERT_TRUE(deaf.AwaitDrawn((round + 1) * kWindow * kRudpDefaultTries))
                << "every try of the deaf requester's window came";
        }
        EXPECT_LE(others.Failed(), late.Failures());
    }
    AwaitRepliesSettled(service);
    std::sort(ratios.begin(), ratios.end());
    std::string shares;
    for (const double ratio : ratios)
        shares += " " + std::to_string(ratio);
    EXPECT_GE(ratios[kRounds / 2], 0.9) << "the others' rate beside a deaf destination, as shares of it without:"
                                        << shares;
    EXPECT_EQ(deaf.Drawn(), kRounds * kWindow * kRudpDefaultTries)
        << "the table's tries for each request of the window";
    const CRudpReplySender::Counts counts = service.GetReplyCounts();
    EXPECT_GE(counts.abandoned, kRounds * kWindow) << "each burst's window was given up";
    EXPECT_EQ(counts.dropped, kRounds * (kBurst - kWindow))
        << "a destination that never acknowledged holds no more than its window, nothing queued";
}

}  // namespace
