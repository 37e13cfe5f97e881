// The reply sender as a requester on the far side sees it: every try of a reply from the port
// its request came to, on time, each reply its own tries (a reply that is never acknowledged
// costs no other reply to its destination), every try to a destination that has never
// acknowledged too, the service's statistics counting the replies, acknowledgements that a
// forger cannot make, what a flood of forged requesters can make it hold and send, and a sender
// that sleeps while it has nothing to do.
#include "objects/rudp/RudpReplySender.h"

#include <gtest/gtest.h>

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

// Longer than the four tries of the default table (1000 ms) with room for a loaded machine.
constexpr int kAllTriesMs = 1600;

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

// Reads the replies that come within ms, every one from the service port, and tells each (its
// slot and its try, from 1) to what; the tries of each slot that came.
std::vector<int> Replies(FarRequester& far, uint16_t servicePort, int ms,
                         const std::function<void(uint16_t slot, int attempt, const Packet&)>& what = nullptr) {
    std::vector<int> tries(16, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const Packet reply = far.NextReply(static_cast<int>(left) + 1);
        if (reply.m_bytes.size() <= kRudpHeaderSize)
            continue;
        EXPECT_EQ(reply.m_from.GetPort(), servicePort) << "a try from another port than the service's";
        const uint16_t slot = FarRequester::SlotOf(reply);
        ++tries.at(slot);
        if (what)
            what(slot, tries[slot], reply);
    }
    return tries;
}

// A reply to a requester that never acknowledged anything has every try of the table, the first
// at once and the others each when the one before has run out, on time; one acknowledged at once
// goes out once.
TEST(RudpReplySender, EveryReplyHasTheTablesTriesOnTimeTheFirstToANewAddressToo) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    far.Ask(1);
    std::vector<std::chrono::steady_clock::time_point> came;
    const auto tries = Replies(far, service.Port(), kAllTriesMs,
                               [&](uint16_t, int, const Packet&) { came.push_back(std::chrono::steady_clock::now()); });
    EXPECT_EQ(tries[1], static_cast<int>(kRudpDefaultTries)) << "a new address gets every try";
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < came.size(); ++i)
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(came[i] - came[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    ASSERT_EQ(gaps.size(), kRudpDefaultTries - 1);
    EXPECT_GE(gaps.front(), 200) << "no try long before the last has run out";
    EXPECT_LE(gaps[gaps.size() / 2], 280) << "the tries start on time";

    far.Ask(2);
    const auto acknowledged = Replies(far, service.Port(), 400,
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
    const auto tries = Replies(far, service.Port(), kAllTriesMs + 800,
                               [&](uint16_t slot, int attempt, const Packet& reply) {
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
// no try acknowledged.
TEST(RudpReplySender, TheServiceCountsRepliesDeliveredAndGivenUpNotLateCopies) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    FarRequester far(service.Port());
    // Slot: the try answered, and how.
    const std::map<uint16_t, std::pair<int, uint8_t>> answers = {
        {1, {1, kRudpAckAccepted}}, {2, {2, kRudpAckRefused}}, {3, {1, kRudpAckRefused}}};
    for (uint16_t slot = 1; slot <= 4; ++slot)
        far.Ask(slot);
    const auto tries = Replies(far, service.Port(), kAllTriesMs, [&](uint16_t slot, int attempt, const Packet& reply) {
        const auto answer = answers.find(slot);
        if (answer != answers.end() && answer->second.first == attempt)
            far.Acknowledge(reply, answer->second.second);
    });
    EXPECT_EQ(tries, (std::vector<int>{0, 1, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    const RudpPortCounters counters = service.GetServiceCounters();
    EXPECT_EQ(counters[RudpCounter::PacketSent], 8u);
    EXPECT_EQ(counters.m_byRetry[0], 4u);
    EXPECT_EQ(counters.m_byRetry[1], 2u);
    EXPECT_EQ(counters.m_byRetry[3], 1u);
    EXPECT_EQ(counters[RudpCounter::ResultSent], 2u) << "delivered: acknowledged, and taken before a late copy";
    EXPECT_EQ(counters[RudpCounter::SendOk], 2u);
    EXPECT_EQ(counters[RudpCounter::AckReceived], 1u);
    EXPECT_EQ(counters[RudpCounter::NackReceived], 1u) << "the refusal of a first try alone";
    EXPECT_EQ(counters[RudpCounter::ResultSend], 2u) << "given up: refused, and never acknowledged";
    EXPECT_EQ(counters.m_to.m_nPort, far.Port());
    EXPECT_EQ(service.GetReplyCounts().abandoned, 2u);
    EXPECT_EQ(service.GetRepliesHeld(), 0u);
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
    Replies(forger, service.Port(), 300, [&](uint16_t, int, const Packet& reply) {
        seen = platform::LoadBig32(reply.m_bytes.data() + rudp_offset::kTransactionId);
        forger.Acknowledge(reply);
    });
    ASSERT_NE(seen, 0u);
    FarRequester victim(service.Port(), 0x7F000003);
    for (uint16_t n = 1; n <= kForged; ++n) {
        victim.Ask(n);
        for (uint32_t guess = 1; guess <= kGuessesEach; ++guess) {
            victim.Send(RawPeer::Ack(Datagram(kRudpLevel, kRudpKindReply, seen + guess, {}), kRudpAckAccepted));
            victim.Send(RawPeer::Ack(Datagram(kRudpLevel, kRudpKindReply, seen - guess, {}), kRudpAckAccepted));
        }
    }
    const auto drawn = Replies(victim, service.Port(), kAllTriesMs);
    for (uint16_t n = 1; n <= kForged; ++n)
        EXPECT_LE(drawn[n], static_cast<int>(kRudpDefaultTries)) << "request " << n;
    EXPECT_EQ(service.GetReplyCounts().acknowledged, 1u) << "the forger's own reply alone";
    EXPECT_EQ(service.GetRepliesHeld(), 0u);

    const uint64_t droppedBefore = service.GetReplyCounts().dropped;
    const uint32_t servedBefore = service.Served();
    constexpr uint16_t kMore = CRudpReplySender::kWindowPerDestination + 5;
    for (uint16_t n = 1; n <= kMore; ++n)
        victim.Ask(n);
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (service.Served() < servedBefore + kMore && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(service.GetReplyCounts().dropped - droppedBefore, 5u) << "an unproven destination waits for no room";
}

// What the requests of a test came to.
struct Tally {
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
};

// A service whose thread hands each request to a second thread, which answers the requests of
// a known sender ("ARG_" of 0 or more, "RES_" = "ARG_" + 1) with RudpSendReply and drops the
// others, as a hub's pump does.
class HandingService {
public:
    HandingService() {
        if (!m_service.Open(true, nullptr, m_port))
            m_port = 0;
        m_sender.Start();
        m_service.SetReplySender(&m_sender);
        m_serving = std::thread([this] { Serve(); });
        m_answering = std::thread([this] { Answer(); });
    }
    ~HandingService() {
        {
            std::lock_guard hold(m_lock);
            m_stop = true;
        }
        m_handed.notify_all();
        m_service.Interrupt();
        m_serving.join();
        m_answering.join();
    }
    HandingService(const HandingService&) = delete;
    HandingService& operator=(const HandingService&) = delete;

    uint16_t Port() const { return m_port; }
    // Requests dropped as a stranger's.
    uint32_t Dropped() const { return m_dropped.load(); }

private:
    struct Handed {
        int32_t argument = 0;
        uint32_t address = 0;
        uint16_t word1 = 0;
        uint16_t word2 = 0;
        uint32_t dword = 0;
    };

    void Serve() {
        CMessage request;
        while (m_service.WaitForMsg(&request, -1)) {
            std::lock_guard hold(m_lock);
            m_queue.push_back(Handed{request.GetIntByTagString("ARG_"), request.GetReplyAddress(),
                                     request.GetReplyWord1(), request.GetReplyWord2(), request.GetReplyDword()});
            m_handed.notify_one();
        }
    }

    void Answer() {
        for (;;) {
            std::unique_lock hold(m_lock);
            m_handed.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            const Handed handed = m_queue.front();
            m_queue.pop_front();
            hold.unlock();
            if (handed.argument < 0) {
                ++m_dropped;
                continue;
            }
            CMessage reply;
            reply.SetReplyHeader(handed.address, handed.word1, handed.word2, handed.dword);
            static_cast<void>(reply.SetIntByName("RES_", handed.argument + 1));
            static_cast<void>(RudpSendReply(reply));
        }
    }

    uint16_t m_port = FreeUdpPort();
    CRudpServer m_service{"Handing"};
    CRudpReplySender m_sender;
    std::mutex m_lock;
    std::condition_variable m_handed;
    std::deque<Handed> m_queue;  // guarded by m_lock
    bool m_stop = false;         // guarded by m_lock
    std::atomic<uint32_t> m_dropped{0};
    std::thread m_serving;
    std::thread m_answering;
};

// The resident set of the process, in kB.
long ResidentKilobytes() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4 : 0;
}

// A forged requester: a socket on an address of 127.0.0.0/8 of its own that asks and never
// acknowledges, as a forged source address does.
struct Forger {
    platform::SocketHandle socket = platform::kInvalidSocket;
    uint32_t address = 0;
    uint16_t port = 0;
};

// A flood of requests from forged requesters that never acknowledge, 4,000 a second from 2,000
// addresses (the scaled form of 10,000: the places they may hold are bounded however many they
// are), in two waves, while two requesters that do acknowledge ask on: every request of theirs
// is answered, the sender holds no more than its bound for the forgers, each forged request
// draws the table's tries at most, what the flood held is given back, and a second wave grows
// the process by less than a tenth.
TEST(RudpReplySender, AFloodOfForgedRequestersCostsTheOthersNothing) {
    constexpr int kForgers = 2000;
    constexpr int kPerSecond = 4000;
    constexpr auto kWave = std::chrono::seconds(1);
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    const CInetAddr target(kLoopback, service.Port());
    std::vector<Forger> forgers(kForgers);
    for (int i = 0; i < kForgers; ++i) {
        Forger& forger = forgers[static_cast<size_t>(i)];
        forger.address = 0x7F010000 + static_cast<uint32_t>(i) + 1;
        forger.socket = platform::OpenSocket(platform::SocketKind::Datagram);
        ASSERT_NE(forger.socket, platform::kInvalidSocket);
        ASSERT_EQ(platform::BindSocket(forger.socket, platform::MakeSockAddrIn(forger.address, 0)), 0);
        platform::SockAddrIn local;
        ASSERT_EQ(platform::GetLocalAddress(forger.socket, &local), 0);
        forger.port = platform::NetToHost16(local.port);
    }
    // The legitimate requesters make first contact before the flood.
    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> legitimate;
    for (int r = 0; r < 2; ++r) {
        legitimate.emplace_back([&, r] {
            CRudpClient client(("Legit" + std::to_string(r)).c_str(), 2000);
            if (!client.Open(false, nullptr, 0))
                return;
            for (int32_t argument = 0;; ++argument) {
                CMessage request;
                static_cast<void>(request.SetIntByName("ARG_", argument));
                CMessage reply;
                const bool ok = client.Request(CHostEndpoint(kLoopback, service.Port()), &request, &reply, nullptr,
                                               0) &&
                                reply.GetIntByTagString("RES_") == argument + 1;
                ++(ok ? answered : failed);
                if (argument == 0)
                    ++ready;
                if (!flooding)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    while (ready < 2 && failed == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CMessage forged;
    static_cast<void>(forged.SetIntByName("ARG_", 1));
    Bytes payload(forged.GetWireSize());
    ASSERT_EQ(forged.Serialize(payload.data(), payload.size()), payload.size());
    size_t mostHeld = 0;
    int sent = 0;
    // One wave of the flood; the first fills what is bounded however long a flood lasts (the
    // duplicate filter's senders above all), the second must not grow it.
    auto flood = [&] {
        const int first = sent;
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; now - start < kWave; now = std::chrono::steady_clock::now()) {
            const auto due = first + std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() *
                                         kPerSecond / 1000;
            for (; sent < due; ++sent) {
                const Forger& forger = forgers[static_cast<size_t>(sent % kForgers)];
                const Bytes request = Datagram(kRudpLevel, kRudpKindRequest, static_cast<uint32_t>(sent + 1), payload,
                                               forger.port, 1, static_cast<uint32_t>(sent + 1));
                const platform::SockAddrIn to = platform::MakeSockAddrIn(target.GetAddress(), target.GetPort());
                static_cast<void>(platform::SendDatagram(forger.socket, to, request.data(), request.size()));
            }
            mostHeld = std::max(mostHeld, service.GetRepliesHeld());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAllTriesMs));
    };
    const long residentAtStart = ResidentKilobytes();
    flood();
    const long residentBefore = ResidentKilobytes();
    flood();
    const long residentAfter = ResidentKilobytes();
    flooding = false;
    for (std::thread& thread : legitimate)
        thread.join();

    EXPECT_EQ(failed, 0) << "of " << answered.load() << " legitimate requests";
    EXPECT_GT(answered, 20);
    EXPECT_LE(mostHeld, CRudpReplySender::kMaxUnproven + 2 * CRudpReplySender::kWindowPerDestination)
        << "the forgers held no more than their places, the two others no more than their windows";
    int mostDrawn = 0;
    long drawnBytes = 0;
    for (const Forger& forger : forgers) {
        int drawn = 0;
        uint8_t bytes[2048];
        while (platform::WaitReadable(forger.socket, 0) > 0) {
            const int length = platform::ReceiveDatagram(forger.socket, nullptr, bytes, sizeof bytes);
            if (length <= 0)
                break;
            drawnBytes += length;
            drawn += length > static_cast<int>(kRudpAckSize) ? 1 : 0;
        }
        mostDrawn = std::max(mostDrawn, drawn);
        static_cast<void>(platform::CloseSocket(forger.socket));
    }
    const int perForger = (sent + kForgers - 1) / kForgers;
    EXPECT_LE(mostDrawn, perForger * static_cast<int>(kRudpDefaultTries))
        << "the table's tries at most for each forged request";
    EXPECT_EQ(service.GetRepliesHeld(), 0u) << "what the flood held is free";
    // A sanitized build holds freed memory back in its quarantine, so only the others can tell.
    if (!testing_support::kSanitizedBuild) {
        EXPECT_LE(residentAfter, residentBefore + residentBefore / 10)
            << "resident " << residentAtStart << " kB at the start, " << residentBefore << " kB after the first wave, "
            << residentAfter << " kB after the second; " << sent << " forged requests drew " << drawnBytes << " bytes";
    }
}

// A service that hands each request over to another thread, as a hub's service hands a line's to
// its pump, where the requests of a known sender are answered (RudpSendReply, off the service
// thread) and a stranger's dropped. A flood of requests with random cookies from the stranger
// loses no reply of the real requester, who asks all through it.
TEST(RudpReplySender, AFloodOfRequestsWithRandomCookiesLosesNoReplyOfARealRequester) {
    constexpr int kFlood = testing_support::kSanitizedBuild ? 20000 : 100000;
    constexpr auto kFloodFor = std::chrono::seconds(2);
    HandingService service;
    ASSERT_NE(service.Port(), 0);
    std::atomic<bool> flooding{true};
    Tally tally;
    std::thread real([&] {
        CRudpClient client("Real", 2000);
        if (!client.Open(false, nullptr, 0) || !client.SetRetries(8, 1000, true, 150))
            return;
        for (int32_t argument = 0; flooding; ++argument) {
            CMessage request;
            static_cast<void>(request.SetIntByName("ARG_", argument));
            CMessage reply;
            const bool ok = client.Request(CHostEndpoint(kLoopback, service.Port()), &request, &reply, nullptr, 0) &&
                            reply.GetIntByTagString("RES_") == argument + 1;
            ++(ok ? tally.answered : tally.failed);
        }
    });
    RawPeer stranger(0x7F000004);
    CMessage strange;
    static_cast<void>(strange.SetIntByName("ARG_", -1));
    Bytes payload(strange.GetWireSize());
    ASSERT_EQ(strange.Serialize(payload.data(), payload.size()), payload.size());
    std::mt19937 random(29);
    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kFlood;) {
        const auto due = std::min<int64_t>(
            kFlood, kFlood * (std::chrono::steady_clock::now() - start) /
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFloodFor) +
                        1);
        for (; sent < due; ++sent)
            stranger.Send(CInetAddr(kLoopback, service.Port()),
                          Datagram(kRudpLevel, kRudpKindRequest, static_cast<uint32_t>(sent + 1), payload,
                                   stranger.Port(), static_cast<uint16_t>(random()), static_cast<uint32_t>(random())));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flooding = false;
    real.join();
    EXPECT_EQ(tally.failed, 0) << "of " << tally.answered.load() << " real requests";
    EXPECT_GT(tally.answered, 20);
    EXPECT_GT(service.Dropped(), static_cast<uint32_t>(kFlood) / 2) << "the flood reached the handler";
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
    ASSERT_EQ(SwitchesOfThreadsNamed("ReplyWatch") == 0, false) << "the watch runs";
    // The exchange ended now: the watch looks for late copies for its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateReplyWindowMs + 100));
    ASSERT_EQ(service.GetRepliesHeld(), 0u);
    const uint64_t before = SwitchesOfThreadsNamed("ReplySender") + SwitchesOfThreadsNamed("ReplyWatch");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t after = SwitchesOfThreadsNamed("ReplySender") + SwitchesOfThreadsNamed("ReplyWatch");
    EXPECT_LT(after - before, 20u);
}

}  // namespace
