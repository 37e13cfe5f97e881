// R/UDP through a broken network: requests from many threads and their
// replies pass relays on 127.0.0.1 that drop, duplicate, delay and reorder
// datagrams in both directions. Every request must get its own reply, no
// request may be delivered twice, and the statistics must add up. A requester
// that never acknowledges its replies costs the others nothing.
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySocket.h"
#include "objects/rudp/RudpServer.h"
#include "objects/rudp/SvcClientMap.h"

#include <gtest/gtest.h>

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

// A destination is vouched for by the first acknowledgement of a reply that reaches the service;
// until then each reply to it goes out once, so on a lossy link a requester's first exchanges may
// fail. First contact asks, as a hub asks again what it must have, until kContacts requests are
// answered, after which the destination has gone unvouched with a chance of loss^kContacts.
constexpr int kContacts = 4;

template <typename Ask>
bool FirstContact(const Ask& ask) {
    int answered = 0;
    for (int attempt = 0; attempt < 40 && answered < kContacts; ++attempt) {
        CMessage request;
        request.SetId(0);
        static_cast<void>(request.SetIntByName("ARG_", -1));
        CMessage reply;
        answered += ask(request, reply) ? 1 : 0;
    }
    return answered == kContacts;
}

TEST(RudpFaults, EveryRequestGetsItsOwnReplyOnceThroughABrokenNetwork) {
    std::mutex deliveredLock;
    std::set<int32_t> delivered;  // guarded by deliveredLock
    int deliveredTwice = 0;       // guarded by deliveredLock
    test_objects::AnsweringService service([&](const CMessage& request) {
        const int32_t argument = request.GetIntByTagString("ARG_");
        if (argument < 0)
            return;
        std::lock_guard lock(deliveredLock);
        deliveredTwice += delivered.insert(argument).second ? 0 : 1;
    });
    ASSERT_NE(service.Port(), 0);
    // Requests, replies and every acknowledgement cross the relay, both ways broken.
    testing_support::UdpRelay relay(service.Port(), Faults(11), testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    const CHostEndpoint target(kLoopback, relay.Port());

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
    std::vector<RudpPortCounters> routed(kThreads);
    std::atomic<uint64_t> waitedInVain{0};  // by first contacts
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            CRudpClient& client = *clients[static_cast<size_t>(t)];
            CRudpReplySocket& replies = *RudpThreadReplySocket();
            if (!FirstContact([&](const CMessage& request, CMessage& reply) {
                    return client.Request(target, &request, &reply, nullptr, 0);
                }))
                failed += kRequestsPerThread;
            const RudpPortCounters before = replies.GetStats().Snapshot();
            waitedInVain += client.GetStats().Snapshot()[RudpCounter::ResultWait];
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
            RudpPortCounters& taken = routed[static_cast<size_t>(t)];
            taken = replies.GetStats().Snapshot();
            taken.m_counters[static_cast<size_t>(RudpCounter::MessageReceived)] -= before[RudpCounter::MessageReceived];
        });
    }
    for (std::thread& asker : askers)
        asker.join();

    EXPECT_EQ(failed, 0) << "the last failure had error " << lastFailure;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered, kTotal);
    std::lock_guard lock(deliveredLock);
    EXPECT_EQ(deliveredTwice, 0);
    EXPECT_EQ(delivered.size(), static_cast<size_t>(kTotal));

    // The faults happened.
    const auto faults = relay.GetCounts();
    EXPECT_GT(faults.m_dropped, 0u);
    EXPECT_GT(faults.m_duplicated, 0u);
    EXPECT_GT(faults.m_reordered, 0u);

    EXPECT_GT(Sum(clients, RudpCounter::PacketSent), static_cast<uint64_t>(kTotal)) << "lost requests were sent again";
    EXPECT_EQ(Sum(clients, RudpCounter::ResultWait), waitedInVain.load()) << "no reply missed after first contact";
    for (const RudpPortCounters& taken : routed)
        EXPECT_EQ(taken[RudpCounter::MessageReceived], static_cast<uint32_t>(kRequestsPerThread))
            << "each thread's socket took its own replies, once each";
}

// A request and its reply, "RES_" = "ARG_" + 1 under the request's id.
using Asking = std::function<bool(const CMessage& request, CMessage& reply)>;

// Many requesters at once through a relay that loses 5 % of the datagrams each way (requests,
// replies and every acknowledgement), to a service that answers as a hub's do: eight threads of
// one hub, each request borrowing a client of the hub's pool, and eight hubs with a client each.
// Each request gets exactly its own reply, once.
TEST(RudpFaults, ThreadsOfOneHubAndHubsThroughFivePercentLossEachGetTheirOwnReplyOnce) {
    constexpr int kThreadsOfTheHub = 8;
    constexpr int kHubs = 8;
    constexpr int kRequestsEach = 8;
    constexpr uint32_t kTimeoutMs = 3000;
    std::mutex deliveredLock;
    std::multiset<int32_t> delivered;  // guarded by deliveredLock
    test_objects::AnsweringService service([&](const CMessage& request) {
        std::lock_guard hold(deliveredLock);
        if (request.GetIntByTagString("ARG_") >= 0)
            delivered.insert(request.GetIntByTagString("ARG_"));
    });
    ASSERT_NE(service.Port(), 0);
    testing_support::UdpFaults loss;
    loss.m_drop = 0.05;
    loss.m_seed = 17;
    testing_support::UdpRelay relay(service.Port(), loss, testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    const CHostEndpoint target(kLoopback, relay.Port());
    SvcClientMap::GetInstance();  // the hub's pool lives as long as the hub

    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<uint32_t> taken(kThreadsOfTheHub + kHubs);
    auto requester = [&](int number, const Asking& ask) {
        CRudpReplySocket& replies = *RudpThreadReplySocket();
        if (!FirstContact(ask))
            failed += kRequestsEach;
        const uint32_t before = replies.GetStats().Snapshot()[RudpCounter::MessageReceived];
        for (int i = 0; i < kRequestsEach; ++i) {
            const int32_t argument = number * 1000 + i;
            CMessage request;
            request.SetId(static_cast<uint32_t>(argument));
            static_cast<void>(request.SetIntByName("ARG_", argument));
            CMessage reply;
            if (!ask(request, reply)) {
                ++failed;
                continue;
            }
            const bool own = reply.GetId() == static_cast<uint32_t>(argument) &&
                             reply.GetIntByTagString("RES_") == argument + 1;
            ++(own ? answered : wrong);
        }
        taken[static_cast<size_t>(number)] = replies.GetStats().Snapshot()[RudpCounter::MessageReceived] - before;
    };
    // Many tries that start short and grow, as in the test above: the request side of an
    // exchange never runs out of them; the replies keep the hub's table.
    auto prepare = [](CRudpClient& client) { return client.SetRetries(8, 1000, true, 150); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsOfTheHub; ++t) {
        threads.emplace_back(requester, t, [&](const CMessage& request, CMessage& reply) {
            const BorrowedSvcClient client(0);
            return client.Get() != nullptr && prepare(*client.Get()) &&
                   client.Get()->Request(target, &request, &reply, nullptr, kTimeoutMs);
        });
    }
    for (int h = 0; h < kHubs; ++h) {
        threads.emplace_back([&, h] {
            CRudpClient client(("Hub" + std::to_string(h + 1)).c_str(), kTimeoutMs);
            if (!client.Open(false, nullptr, 0) || !prepare(client)) {
                failed += kRequestsEach;
                return;
            }
            requester(kThreadsOfTheHub + h, [&](const CMessage& request, CMessage& reply) {
                return client.Request(target, &request, &reply, nullptr, 0);
            });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    SvcClientMap::Release();

    constexpr int kAll = (kThreadsOfTheHub + kHubs) * kRequestsEach;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered, kAll);
    std::lock_guard hold(deliveredLock);
    EXPECT_EQ(delivered.size(), static_cast<size_t>(kAll));
    EXPECT_EQ(std::set<int32_t>(delivered.begin(), delivered.end()).size(), static_cast<size_t>(kAll))
        << "no request was delivered twice";
    for (const uint32_t count : taken)
        EXPECT_EQ(count, static_cast<uint32_t>(kRequestsEach)) << "each reply was taken once, by its own requester";
    EXPECT_GT(relay.GetCounts().m_dropped, 0u);
}

// A requester that never acknowledges costs the service no more than its window: while a deaf
// destination holds a full window of unacknowledged replies (sent once each), the
// other requesters keep their rate. They ask at a steady pace, as a hub's lines and consoles do,
// so that what they get done in a phase depends on the service and not on how busy the machine
// is; phases with and without the deaf destination alternate, and the median of their ratios is
// compared.
TEST(RudpFaults, ARequesterThatNeverAcknowledgesCostsTheOthersNothing) {
    constexpr int kRounds = 5;
    constexpr int kRequesters = 4;
    constexpr auto kPhase = std::chrono::milliseconds(1000);
    constexpr auto kPace = std::chrono::milliseconds(5);  // one request per requester every 5 ms
    constexpr size_t kWindow = CRudpReplySender::kWindowPerDestination;
    constexpr size_t kBurst = kWindow + CRudpReplySender::kMaxQueuedPerDestination + 8;
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    const CHostEndpoint target(kLoopback, service.Port());

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> exchanges{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kRequesters; ++r) {
        threads.emplace_back([&, r] {
            CRudpClient client(("Busy" + std::to_string(r + 1)).c_str(), 2000);
            if (!client.Open(false, nullptr, 0)) {
                ++failed;
                return;
            }
            auto next = std::chrono::steady_clock::now();
            for (int32_t argument = 0; !stop; ++argument) {
                next += kPace;
                std::this_thread::sleep_until(next);
                CMessage request;
                request.SetId(1);
                static_cast<void>(request.SetIntByName("ARG_", argument));
                CMessage reply;
                const bool answered = client.Request(target, &request, &reply, nullptr, 0) &&
                                      reply.GetIntByTagString("RES_") == argument + 1;
                if (answered)
                    ++exchanges;
                else
                    ++failed;
            }
        });
    }

    // The deaf requester: while deafOn, it keeps its window and queue full, asking again as
    // soon as the service has given up on it. It never reads its socket, from an address that
    // never acknowledges anything (the others' acknowledgements vouch for 127.0.0.1).
    CMessage deafRequest;
    deafRequest.SetId(1);
    static_cast<void>(deafRequest.SetIntByName("ARG_", 0));
    std::vector<uint8_t> payload(deafRequest.GetWireSize());
    ASSERT_EQ(deafRequest.Serialize(payload.data(), payload.size()), payload.size());
    std::atomic<bool> deafOn{false};
    std::atomic<bool> deafIdle{true};
    std::atomic<uint64_t> deafBursts{0};
    threads.emplace_back([&] {
        RawPeer deaf(0x7F000002);
        for (uint32_t id = 1; !stop;) {
            const uint64_t givenUp = service.GetReplyCounts().abandoned;
            if (!deafOn) {
                deafIdle = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            deafIdle = false;
            for (size_t i = 0; i < kBurst; ++i, ++id)
                deaf.Send(CInetAddr(kLoopback, service.Port()),
                          Datagram(3, kRudpKindUnacknowledged, id, payload, deaf.Port(), 0, 1));
            ++deafBursts;
            while (!stop && service.GetReplyCounts().abandoned < givenUp + kWindow)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // Waits, at most a watchdog's time, until the condition holds.
    auto eventually = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    auto exchangesIn = [&](std::chrono::milliseconds phase) {
        const uint64_t before = exchanges.load();
        std::this_thread::sleep_for(phase);
        return static_cast<double>(exchanges.load() - before);
    };
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double quiet = exchangesIn(kPhase);
        const uint64_t bursts = deafBursts.load();
        deafOn = true;
        if (!eventually([&] { return deafBursts.load() != bursts; }))
            break;
        const double withDeaf = exchangesIn(kPhase);
        deafOn = false;
        ratios.push_back(quiet > 0 ? withDeaf / quiet : 0);
        // Every burst's window is given up after its try.
        if (!eventually([&] { return deafIdle && service.GetReplyCounts().abandoned == deafBursts.load() * kWindow; }))
            break;
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failed, 0);
    ASSERT_EQ(ratios.size(), static_cast<size_t>(kRounds)) << "the deaf requester was never given up";
    std::sort(ratios.begin(), ratios.end());
    std::string shares;
    for (const double ratio : ratios)
        shares += " " + std::to_string(ratio);
    EXPECT_GE(ratios[kRounds / 2], 0.9) << "the others' rate beside a deaf destination, as shares of it without:"
                                        << shares;
    const CRudpReplySender::Counts counts = service.GetReplyCounts();
    EXPECT_EQ(counts.abandoned, deafBursts.load() * kWindow) << "each burst's window was given up";
    EXPECT_EQ(counts.dropped, deafBursts.load() * (kBurst - kWindow))
        << "a destination that never acknowledged holds no more than its window, nothing queued";
}

}  // namespace
