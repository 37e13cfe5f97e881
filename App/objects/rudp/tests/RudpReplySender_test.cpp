// The reply sender as a requester on the far side sees it: every try of a reply from the port
// its request came to, on time, each reply its own tries (a reply that is never acknowledged
// costs no other reply to its destination), every try to a destination that has never
// acknowledged too, the service's statistics counting the replies, acknowledgements that a
// forger cannot make, and a sender that sleeps while it has nothing to do. Floods are in
// RudpReplyFlood_test.cpp.
#include "objects/rudp/RudpReplySender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AnsweringService.h"
#include "RudpTestSupport.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplyWatch.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpServer.h"
#include "platform/Socket.h"
#include "testing/Sanitized.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;

// A requester on one reply port, as the far side's process is: it asks, and acknowledges the
// replies it is told to.
class FarRequester {
public:
    explicit FarRequester(uint16_t servicePort, uint32_t address = kLoopback)
        : m_peer(address), m_service(kLoopback, servicePort) {}

    // Sends request number n (its slot and cookie n) and returns its transaction id.
    uint32_t Ask(uint16_t n) {
        const uint32_t id = ++m_nId;
        m_peer.Send(m_service, Datagram(kRudpLevel, kRudpKindRequest, id, RequestRecord(n), m_peer.Port(), n, n));
        return id;
    }
    // The next datagram other than an acknowledgement of a request, or an empty packet.
    Packet NextReply(int ms) {
        for (;;) {
            Packet packet = m_peer.Receive(ms);
            if (packet.m_bytes.size() != kRudpAckSize)
                return packet;
        }
    }
    void Acknowledge(const Packet& reply, uint8_t verdict = kRudpAckAccepted) { m_peer.Acknowledge(reply, verdict); }
    void Send(const Bytes& bytes) { m_peer.Send(m_service, bytes); }
    uint16_t Port() const { return m_peer.Port(); }

    static uint16_t SlotOf(const Packet& reply) {
        return platform::LoadBig16(reply.m_bytes.data() + rudp_offset::kSlotIndex);
    }

private:
    static Bytes RequestRecord(uint16_t n) {
        CMessage request;
        request.SetId(n);
        EXPECT_TRUE(request.SetIntByName("ARG_", n));
        Bytes bytes(request.GetWireSize());
        EXPECT_EQ(request.Serialize(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }

    RawPeer m_peer;
    CInetAddr m_service;
    uint32_t m_nId = 0;
};

// What a test does with each try of a reply: its slot, and its try from 1.
using ReplyTry = std::function<void(uint16_t slot, int attempt, const Packet&)>;

// Reads the replies until done holds (for a watchdog's time at most), then those still on their
// way, every one from the service port, and tells each to what; the tries of each slot that came.
std::vector<int> RepliesUntil(FarRequester& far, uint16_t servicePort, const std::function<bool()>& done,
                              const ReplyTry& what) {
    std::vector<int> tries(16, 0);
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool last = false; !last;) {
        last = done() || std::chrono::steady_clock::now() >= watchdog;
        const Packet reply = far.NextReply(last ? 20 : 5);
        if (reply.m_bytes.size() <= kRudpHeaderSize)
            continue;
        last = false;
        EXPECT_EQ(reply.m_from.GetPort(), servicePort) << "a try from another port than the service's";
        const uint16_t slot = FarRequester::SlotOf(reply);
        ++tries.at(slot);
        if (what)
            what(slot, tries[slot], reply);
    }
    return tries;
}

// Waits until the service has answered count requests in all; false when it did not within a
// watchdog's time.
bool AwaitServed(const test_objects::AnsweringService& service, uint32_t count) {
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.Served() < count && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return service.Served() >= count;
}

// The replies that come until the service has served the requests and settled every reply
// (acknowledged or given up): what a test counts does not hang on how soon a busy machine runs
// the sender's thread.
std::vector<int> RepliesUntilSettled(FarRequester& far, const test_objects::AnsweringService& service, uint32_t served,
                                     const ReplyTry& what = nullptr) {
    return RepliesUntil(
        far, service.Port(), [&] { return service.Served() >= served && service.GetRepliesHeld() == 0; }, what);
}

// A reply to a requester that never acknowledged anything has every try of the table, the first
// at once and the others each when the one before has run out, on time; one acknowledged at once
// goes out once. The tries are timed by when they reached the requester's socket, as the system
// stamped them, so that a requester slow to wake on a busy machine neither brings two tries
// together nor pushes them apart; a try sent early (before the one before it has had 200 of its
// 250 ms) is a fault, and so is a schedule that runs late.
TEST(RudpReplySender, EveryReplyHasTheTablesTriesOnTimeTheFirstToANewAddressToo) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    far.Ask(1);
    std::vector<int64_t> cameNs;
    const auto tries = RepliesUntilSettled(
        far, service, 1, [&](uint16_t, int, const Packet& reply) { cameNs.push_back(reply.m_arrivedNs); });
    EXPECT_EQ(tries[1], static_cast<int>(kRudpDefaultTries)) << "a new address gets every try";
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < cameNs.size(); ++i) {
        ASSERT_NE(cameNs[i], 0) << "the requester's socket stamps what it receives";
        gaps.push_back((cameNs[i] - cameNs[i - 1]) / 1'000'000);
    }
    ASSERT_EQ(gaps.size(), kRudpDefaultTries - 1);
    for (const int64_t gap : gaps)
        EXPECT_GE(gap, 200) << "a try went out before the one before it had run out";
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 280) << "the tries start on time";

    far.Ask(2);
    const auto acknowledged = RepliesUntilSettled(far, service, 2,
                                                  [&](uint16_t, int, const Packet& reply) { far.Acknowledge(reply); });
    EXPECT_EQ(acknowledged[2], 1);
    EXPECT_EQ(service.GetRepliesHeld(), 0u) << "what the replies held is free";
}

// A reply that is never acknowledged costs the next one to its destination nothing: asked as
// the first runs out of its tries, the next keeps its own and is taken at its second.
TEST(RudpReplySender, AReplyThatRunsOutOfTriesCostsTheNextToItsDestinationNothing) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    far.Ask(3);
    const auto tries = RepliesUntilSettled(far, service, 2, [&](uint16_t slot, int attempt, const Packet& reply) {
        if (slot == 3 && attempt == static_cast<int>(kRudpDefaultTries))
            far.Ask(4);
        if (slot == 4 && attempt == 2)
            far.Acknowledge(reply);
    });
    EXPECT_EQ(tries[3], static_cast<int>(kRudpDefaultTries));
    EXPECT_EQ(tries[4], 2) << "the next reply kept its own tries when the first ran out of them";
    EXPECT_EQ(service.GetReplyCounts().abandoned, 1u);
    EXPECT_EQ(service.GetRepliesHeld(), 0u);
}

// The service counts each reply delivered, "A" or "N" to a copy after the first (that copy came
// after the requester had taken an earlier one), and each given up: refused at its first try, or
// no try acknowledged. A refusal of the first try that reaches the sender only after its second
// try went out (a busy machine) cannot be told from a refused late copy: it counts as delivered.
// Whoever handed each reply over is told the same, once.
TEST(RudpReplySender, TheServiceCountsRepliesDeliveredAndGivenUpNotLateCopies) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    // Slot: the try answered, and how.
    const std::map<uint16_t, std::pair<int, uint8_t>> answers = {
        {1, {1, kRudpAckAccepted}}, {2, {2, kRudpAckRefused}}, {3, {1, kRudpAckRefused}}};
    for (uint16_t slot = 1; slot <= 4; ++slot)
        far.Ask(slot);
    const auto tries = RepliesUntilSettled(far, service, 4, [&](uint16_t slot, int attempt, const Packet& reply) {
        const auto answer = answers.find(slot);
        if (answer != answers.end() && answer->second.first == attempt)
            far.Acknowledge(reply, answer->second.second);
    });
    const bool refusedInTime = tries[3] == 1;
    EXPECT_EQ(tries[1], 1);
    EXPECT_EQ(tries[2], 2);
    EXPECT_LE(tries[3], 2);
    EXPECT_EQ(tries[4], static_cast<int>(kRudpDefaultTries));

    const RudpPortCounters counters = service.GetServiceCounters();
    EXPECT_EQ(counters[RudpCounter::PacketSent], static_cast<uint32_t>(std::accumulate(tries.begin(), tries.end(), 0)));
    EXPECT_EQ(counters.m_byRetry[0], 4u);
    EXPECT_EQ(counters.m_byRetry[3], 1u);
    const uint32_t givenUp = refusedInTime ? 2 : 1;
    EXPECT_EQ(counters[RudpCounter::ResultSent], 4 - givenUp)
        << "delivered: acknowledged, and taken before a late copy";
    EXPECT_EQ(counters[RudpCounter::SendOk], 4 - givenUp);
    EXPECT_EQ(counters[RudpCounter::AckReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::NackReceived], refusedInTime ? 1u : 0u) << "the refusal of a first try alone";
    EXPECT_EQ(counters[RudpCounter::ResultSend], givenUp) << "given up: refused, and never acknowledged";
    EXPECT_EQ(counters.m_to.m_nPort, far.Port());
    EXPECT_EQ(service.GetReplyCounts().abandoned, givenUp);
    EXPECT_EQ(service.GetRepliesHeld(), 0u);
    using Told = std::vector<bool>;
    const std::map<int, Told> expected = {
        {1, Told{true}}, {2, Told{true}}, {3, Told{!refusedInTime}}, {4, Told{false}}};
    EXPECT_EQ(service.Outcomes(), expected) << "each reply's outcome told once, as counted";
}

// A reply whose outcome must prove that its asker sent the request is delivered on the asker's
// "A" alone: an "N", to its first try or a later one, is any endpoint's refusal of a reply it did
// not wait for (a request forged from its address), and so is no tries acknowledged. The service
// counts each as it is told.
TEST(RudpReplySender, AReplyTakenOnProofIsDeliveredOnlyWhenItsAskerAcceptedIt) {
    test_objects::AnsweringService service(nullptr, RudpDelivery::Taken);
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    // Slot: the try answered, and how.
    const std::map<uint16_t, std::pair<int, uint8_t>> answers = {
        {1, {1, kRudpAckAccepted}}, {2, {2, kRudpAckAccepted}}, {3, {1, kRudpAckRefused}}, {4, {2, kRudpAckRefused}}};
    for (uint16_t slot = 1; slot <= 5; ++slot)
        far.Ask(slot);
    const auto tries = RepliesUntilSettled(far, service, 5, [&](uint16_t slot, int attempt, const Packet& reply) {
        const auto answer = answers.find(slot);
        if (answer != answers.end() && answer->second.first == attempt)
            far.Acknowledge(reply, answer->second.second);
    });
    EXPECT_EQ(tries[2], 2);
    EXPECT_EQ(tries[5], static_cast<int>(kRudpDefaultTries));
    EXPECT_EQ(service.GetRepliesHeld(), 0u);
    using Told = std::vector<bool>;
    const std::map<int, Told> expected = {
        {1, Told{true}}, {2, Told{true}}, {3, Told{false}}, {4, Told{false}}, {5, Told{false}}};
    EXPECT_EQ(service.Outcomes(), expected) << "each reply's outcome told once";
    EXPECT_EQ(service.GetReplyCounts().abandoned, 3u);
    const RudpPortCounters counters = service.GetServiceCounters();
    EXPECT_EQ(counters[RudpCounter::ResultSent], 2u) << "delivered: accepted";
    EXPECT_EQ(counters[RudpCounter::ResultSend], 3u) << "not delivered: refused, and never acknowledged";
    EXPECT_EQ(counters[RudpCounter::NackReceived], 2u);
}

// A reply given up to make room for another is told on the sender's thread, never on the thread
// that handed the other over (a hub's pump hands replies over): with the places of replies to
// addresses that never acknowledged all taken, the next takes the oldest's place.
TEST(RudpReplySender, AReplyGivenUpForRoomIsToldOnTheSendersThreadNotOnTheOneThatHandsAReplyOver) {
    std::mutex lock;
    std::condition_variable told;
    std::map<uint32_t, std::pair<bool, std::thread::id>> outcomes;  // guarded by lock
    CRudpServer endpoint("Handing");
    ASSERT_TRUE(endpoint.OpenOnAnyPort());
    CRudpReplySender sender;
    sender.Start();
    auto hand = [&](uint32_t n) {
        CMessage reply;
        // Each to an address of its own, on a port nothing listens on.
        reply.SetReplyHeader(0x7F0D0001 + n, 9, 1, n + 1);
        static_cast<void>(reply.SetIntByName("RES_", static_cast<int32_t>(n)));
        return sender.Send(reply, endpoint.GetReplyRoute(), [&, n](bool delivered) {
            std::lock_guard hold(lock);
            outcomes[n] = {delivered, std::this_thread::get_id()};
            told.notify_all();
        });
    };
    for (uint32_t n = 0; n <= CRudpReplySender::kMaxUnproven; ++n)
        ASSERT_TRUE(hand(n)) << n;
    EXPECT_EQ(sender.GetCounts().abandoned, 1u) << "the oldest gave its place";
    std::unique_lock hold(lock);
    ASSERT_TRUE(told.wait_for(hold, std::chrono::seconds(5), [&] { return outcomes.count(0) != 0; }));
    EXPECT_FALSE(outcomes[0].first);
    EXPECT_NE(outcomes[0].second, std::this_thread::get_id()) << "told on the thread that handed the next reply over";
    hold.unlock();
    sender.Stop();
}

// A forger that got a reply of its own knows one transaction id; it sends requests from a
// victim's address (which never asked, and never acknowledges) and acknowledgements for them
// with the ids around its own. None is taken: the victim stays unproven, so that its replies
// still wait for no room, and each forged request draws the table's tries at most.
TEST(RudpReplySender, ForgedAcknowledgementsWithGuessedIdsLeaveTheVictimUnproven) {
    constexpr uint16_t kForged = 8;
    constexpr uint32_t kGuessesEach = 200;
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester forger(service.Port());
    forger.Ask(1);
    uint32_t seen = 0;
    RepliesUntilSettled(forger, service, 1, [&](uint16_t, int, const Packet& reply) {
        seen = platform::LoadBig32(reply.m_bytes.data() + rudp_offset::kTransactionId);
        forger.Acknowledge(reply);
    });
    ASSERT_NE(seen, 0u);
    FarRequester victim(service.Port(), 0x7F000003);
    for (uint16_t n = 1; n <= kForged; ++n)
        victim.Ask(n);
    // The requests are served before the guesses come, which would crowd them out of the service's
    // socket; their replies are still in flight.
    ASSERT_TRUE(AwaitServed(service, 1 + kForged));
    for (uint32_t guess = 1; guess <= kGuessesEach * kForged; ++guess) {
        victim.Send(RawPeer::Ack(Datagram(kRudpLevel, kRudpKindReply, seen + guess, {}), kRudpAckAccepted));
        victim.Send(RawPeer::Ack(Datagram(kRudpLevel, kRudpKindReply, seen - guess, {}), kRudpAckAccepted));
    }
    const auto drawn = RepliesUntilSettled(victim, service, 1 + kForged);
    for (uint16_t n = 1; n <= kForged; ++n)
        EXPECT_LE(drawn[n], static_cast<int>(kRudpDefaultTries)) << "request " << n;
    EXPECT_EQ(service.GetReplyCounts().acknowledged, 1u) << "the forger's own reply alone";
    EXPECT_EQ(service.GetRepliesHeld(), 0u);

    const uint64_t droppedBefore = service.GetReplyCounts().dropped;
    const uint32_t servedBefore = service.Served();
    constexpr uint16_t kMore = CRudpReplySender::kWindowPerDestination + 5;
    for (uint16_t n = 1; n <= kMore; ++n)
        victim.Ask(n);
    ASSERT_TRUE(AwaitServed(service, servedBefore + kMore));
    EXPECT_EQ(service.GetReplyCounts().dropped - droppedBefore, 5u) << "an unproven destination waits for no room";
}

// The switches of every thread of the process with the name, in and out of the processor.
uint64_t SwitchesOfThreadsNamed(const std::string& name) {
    uint64_t switches = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string named;
        if (!std::getline(comm, named) || named != name)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            const size_t colon = line.find(':');
            if (line.find("ctxt_switches") != std::string::npos && colon != std::string::npos)
                switches += std::stoull(line.substr(colon + 1));
        }
    }
    return switches;
}

// Once its replies are settled and no late copy can come, the reply machinery of a process
// (the reply sender and the late-reply watch) sleeps: fewer than 20 wake-ups a second.
TEST(RudpReplySender, AnIdleProcesssReplyMachineryWakesLessThanTwentyTimesASecond) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    CRudpClient client("Asker", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    CMessage request;
    static_cast<void>(request.SetIntByName("ARG_", 1));
    CMessage reply;
    ASSERT_TRUE(client.Request(CHostEndpoint(kLoopback, service.Port()), &request, &reply, nullptr, 0));
    // The exchange ended now: the watch looks for late copies for its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateReplyWindowMs + 100));
    ASSERT_EQ(service.GetRepliesHeld(), 0u);
    ASSERT_GT(SwitchesOfThreadsNamed("ReplyWatch"), 0u) << "the watch ran";
    const uint64_t before = SwitchesOfThreadsNamed("ReplySender") + SwitchesOfThreadsNamed("ReplyWatch");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t after = SwitchesOfThreadsNamed("ReplySender") + SwitchesOfThreadsNamed("ReplyWatch");
    EXPECT_LT(after - before, 20u);
}

}  // namespace