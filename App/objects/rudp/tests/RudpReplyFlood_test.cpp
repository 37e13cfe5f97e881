// What floods cost the reply sender's service and its other requesters: forged requesters that
// never acknowledge, from many addresses, a stranger whose requests (with random cookies) are
// dropped where a hub's pump would drop them, and a stranger's flood from 64 addresses that never
// acknowledge while requesters make first contact.
#include "objects/rudp/RudpReplySender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "AnsweringService.h"
#include "ExchangeOutcomes.h"
#include "LateRefusals.h"
#include "PacedRequesters.h"
#include "RudpTestSupport.h"
#include "StrangerFlood.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpHeardPeers.h"
#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpServer.h"
#include "platform/Socket.h"
#include "testing/Sanitized.h"
#include "testing/UdpRelay.h"

namespace {

using namespace rudp_test;
using Bytes = std::vector<uint8_t>;

// Longer than the four tries of the default table (1000 ms) with room for a loaded machine.
constexpr int kAllTriesMs = 1600;

// What the requests of a test came to.
struct Tally {
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
};

// A service whose thread hands each request to a second thread, which answers the requests of
// a known sender ("ARG_" of 0 or more, "RES_" = "ARG_" + 1) with RudpSendReply kBusy after
// they were handed over (as a busy hub's pump does) and drops the others.
class HandingService {
public:
    HandingService() {
        if (m_service.OpenOnAnyPort())
            m_port = m_service.GetLocalPort();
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
    // Requests the service delivered to its thread.
    uint32_t Delivered() const { return m_service.GetStats().Snapshot()[RudpCounter::MessageReceived]; }

private:
    static constexpr auto kBusy = std::chrono::milliseconds(50);

    struct Handed {
        std::chrono::steady_clock::time_point at;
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
            m_queue.push_back(Handed{std::chrono::steady_clock::now(), request.GetIntByTagString("ARG_"),
                                     request.GetReplyAddress(), request.GetReplyWord1(), request.GetReplyWord2(),
                                     request.GetReplyDword()});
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
            if (handed.argument < 0)
                continue;
            std::this_thread::sleep_until(handed.at + kBusy);
            CMessage reply;
            reply.SetReplyHeader(handed.address, handed.word1, handed.word2, handed.dword);
            static_cast<void>(reply.SetIntByName("RES_", handed.argument + 1));
            static_cast<void>(RudpSendReply(reply));
        }
    }

    uint16_t m_port = 0;
    CRudpServer m_service{"Handing"};
    CRudpReplySender m_sender;
    std::mutex m_lock;
    std::condition_variable m_handed;
    std::deque<Handed> m_queue;  // guarded by m_lock
    bool m_stop = false;         // guarded by m_lock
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

// Forged requesters: sockets on addresses of 127.1.0.0/16 of their own that ask a service and
// never acknowledge, as forged source addresses do, 4,000 requests a second from 2,000 addresses
// (the scaled form of 10,000: the places they may hold are bounded however many they are). A
// sanitized build serves several times slower and asks a quarter as fast: a flood beyond what the
// service can read overflows its socket's queue, where the others' requests are lost with the
// forged ones, which no reply sender can help.
class ForgedFlood {
public:
    static constexpr int kForgers = 2000;
    static constexpr int kPerSecond = testing_support::kSanitizedBuild ? 1000 : 4000;

    explicit ForgedFlood(const test_objects::AnsweringService& service)
        : m_service(service), m_target(platform::MakeSockAddrIn(kLoopback, service.Port())) {
        CMessage forged;
        static_cast<void>(forged.SetIntByName("ARG_", 1));
        m_payload.resize(forged.GetWireSize());
        EXPECT_EQ(forged.Serialize(m_payload.data(), m_payload.size()), m_payload.size());
        // Every forger has the port the system gave the first, each on an address of its own: the
        // flood takes one port number from the other tests of the machine, not one a forger.
        uint16_t port = 0;
        for (uint32_t i = 0; i < kForgers; ++i) {
            const platform::SocketHandle socket = platform::OpenSocket(platform::SocketKind::Datagram);
            platform::SockAddrIn local;
            EXPECT_EQ(platform::BindSocket(socket, platform::MakeSockAddrIn(0x7F010001 + i, port)), 0);
            EXPECT_EQ(platform::GetLocalAddress(socket, &local), 0);
            port = platform::NetToHost16(local.port);
            m_forgers.push_back(Forger{socket, port});
        }
    }
    ~ForgedFlood() {
        for (const Forger& forger : m_forgers)
            static_cast<void>(platform::CloseSocket(forger.socket));
    }
    ForgedFlood(const ForgedFlood&) = delete;
    ForgedFlood& operator=(const ForgedFlood&) = delete;

    // A wave of a second, then the time of every try of its replies; the most replies the service
    // held meanwhile.
    size_t Wave() {
        size_t mostHeld = 0;
        const int first = m_nSent;
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; now - start < std::chrono::seconds(1); now = std::chrono::steady_clock::now()) {
            const auto due = first + std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() *
                                         kPerSecond / 1000;
            for (; m_nSent < due; ++m_nSent)
                SendOne();
            mostHeld = std::max(mostHeld, m_service.GetRepliesHeld());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAllTriesMs));
        return mostHeld;
    }
    // The most reply datagrams a forger drew, and its requests.
    std::pair<int, int> MostDrawn() const {
        int mostDrawn = 0;
        for (const Forger& forger : m_forgers) {
            int drawn = 0;
            uint8_t bytes[2048];
            for (int length = 1; length > 0 && platform::WaitReadable(forger.socket, 0) > 0;) {
                length = platform::ReceiveDatagram(forger.socket, nullptr, bytes, sizeof bytes);
                drawn += length > static_cast<int>(kRudpAckSize) ? 1 : 0;
            }
            mostDrawn = std::max(mostDrawn, drawn);
        }
        return {mostDrawn, (m_nSent + kForgers - 1) / kForgers};
    }

private:
    struct Forger {
        platform::SocketHandle socket = platform::kInvalidSocket;
        uint16_t port = 0;
    };

    void SendOne() {
        const Forger& forger = m_forgers[static_cast<size_t>(m_nSent % kForgers)];
        const auto number = static_cast<uint32_t>(m_nSent + 1);
        const Bytes request = Datagram(kRudpLevel, kRudpKindRequest, number, m_payload, forger.port, 1, number);
        static_cast<void>(platform::SendDatagram(forger.socket, m_target, request.data(), request.size()));
    }

    const test_objects::AnsweringService& m_service;
    platform::SockAddrIn m_target;
    Bytes m_payload;
    std::vector<Forger> m_forgers;
    int m_nSent = 0;
};

// While the forged requesters flood the service, two requesters that do acknowledge (and made
// first contact before the flood) ask on: every request of theirs is answered, the sender holds
// no more for the forgers than their shared places, and what the flood held is given back within
// the tries' time (the others' last acknowledgements may still be on their way when they stop).
TEST(RudpReplyFlood, AFloodOfForgedRequestersCostsTheOthersNothing) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    ForgedFlood flood(service);
    size_t mostHeld = 0;
    uint64_t exchanges = 0;
    int failed = 0;
    {
        PacedRequesters others(service.Port(), 2);
        const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (others.Exchanges() < 2 && std::chrono::steady_clock::now() < watchdog)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mostHeld = flood.Wave();
        exchanges = others.Exchanges();
        failed = others.Failed();
    }
    EXPECT_EQ(failed, 0) << "of " << exchanges << " legitimate requests";
    EXPECT_GT(exchanges, 20u);
    EXPECT_LE(mostHeld, CRudpReplySender::kMaxUnproven + 2 * CRudpReplySender::kWindowPerDestination)
        << "the forgers held no more than their places, the two others no more than their windows";
    EXPECT_EQ(service.AwaitRepliesSettled(std::chrono::milliseconds(kAllTriesMs)), 0u) << "what the flood held is free";
}

// However many the forged requesters, each forged request draws the table's tries at most.
TEST(RudpReplyFlood, AForgedRequestDrawsTheTablesTriesAtMost) {
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    ForgedFlood flood(service);
    static_cast<void>(flood.Wave());
    const auto [mostDrawn, requestsEach] = flood.MostDrawn();
    EXPECT_GT(mostDrawn, 0);
    EXPECT_LE(mostDrawn, requestsEach * static_cast<int>(kRudpDefaultTries));
}

// The first wave fills what is bounded however long a flood lasts (the duplicate filter's
// senders above all); the second grows the process by less than a tenth.
TEST(RudpReplyFlood, ASecondWaveOfForgedRequestersGrowsTheProcessByLessThanATenth) {
    if (testing_support::kSanitizedBuild)
        GTEST_SKIP() << "a sanitized build holds freed memory back in its quarantine";
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    ForgedFlood flood(service);
    const long residentAtStart = ResidentKilobytes();
    static_cast<void>(flood.Wave());
    const long residentBefore = ResidentKilobytes();
    static_cast<void>(flood.Wave());
    const long residentAfter = ResidentKilobytes();
    EXPECT_LE(residentAfter, residentBefore + residentBefore / 10)
        << "resident " << residentAtStart << " kB at the start, " << residentBefore << " kB after the first wave, "
        << residentAfter << " kB after the second";
}

// A service that hands each request over to another thread, as a hub's service hands a line's to
// its pump, where the requests of a known sender are answered (RudpSendReply, off the service
// thread) and a stranger's dropped. A flood of requests with random cookies from the stranger
// loses no reply of the real requester, who asks all through it: the flood goes on at its pace
// until the real requester has asked kAsked times (and for kFloodFor at least), however long a
// busy machine takes for them.
TEST(RudpReplyFlood, AFloodOfRequestsWithRandomCookiesLosesNoReplyOfARealRequester) {
    constexpr int kFlood = testing_support::kSanitizedBuild ? 20000 : 100000;
    constexpr auto kFloodFor = std::chrono::seconds(2);
    constexpr int kAsked = 21;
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
    const auto watchdog = start + std::chrono::seconds(20);
    const auto asked = [&tally] { return tally.answered + tally.failed; };
    for (int sent = 0; (sent < kFlood || asked() < kAsked) && std::chrono::steady_clock::now() < watchdog;) {
        const auto due = kFlood * (std::chrono::steady_clock::now() - start) /
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFloodFor) +
                         1;
        for (; sent < due; ++sent)
            stranger.Send(CInetAddr(kLoopback, service.Port()),
                          Datagram(kRudpLevel, kRudpKindRequest, static_cast<uint32_t>(sent + 1), payload,
                                   stranger.Port(), static_cast<uint16_t>(random()), static_cast<uint32_t>(random())));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flooding = false;
    real.join();
    EXPECT_EQ(tally.failed, 0) << "of " << tally.answered.load() << " real requests";
    EXPECT_GE(tally.answered, kAsked);
    EXPECT_GT(service.Delivered(), static_cast<uint32_t>(kFlood) / 10) << "the flood reached the service";
}

// Waits until the service has answered count requests in all; false when it did not within a
// watchdog's time.
bool AwaitServed(const test_objects::AnsweringService& service, uint32_t count) {
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.Served() < count && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return service.Served() >= count;
}

// Waits until the service has read count requests in all, each acknowledged once whether it was
// served or refused as late (a starved service reads some after their requesters gave up); false
// when it did not within a watchdog's time.
bool AwaitRead(const test_objects::AnsweringService& service, uint32_t count) {
    const auto read = [&service] { return service.GetServiceCounters()[RudpCounter::AckSent]; };
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read() < count && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return read() >= count;
}

// Of so many replies to addresses that never acknowledge, those beyond the places they share.
uint64_t BeyondThePlaces(uint32_t replies) {
    return replies > CRudpReplySender::kMaxUnproven ? replies - CRudpReplySender::kMaxUnproven : 0;
}

// The stranger's replies take every place that replies to addresses that never acknowledged
// share, and take them over again; a requester at an address the service never heard from, whose
// reply's first try it did not acknowledge (as when that try is lost), still gets every try of
// the table: the stranger's replies give way to one another, not to the newcomer's.
TEST(RudpReplyFlood, ANewRequestersReplyKeepsEveryTryWhileAStrangersRepliesTakeThePlacesOver) {
    constexpr int kWave = static_cast<int>(CRudpReplySender::kMaxUnproven + StrangerFlood::kAddresses);
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    StrangerFlood stranger(service);
    ASSERT_TRUE(stranger.IsReady());
    // A round from every address at a time, within what the service's socket queues.
    auto wave = [&](uint32_t readBefore) {
        for (int sent = 0; sent < kWave; sent += StrangerFlood::kAddresses) {
            stranger.Send(StrangerFlood::kAddresses);
            if (!AwaitRead(service, readBefore + sent + StrangerFlood::kAddresses))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(wave(0));

    RawPeer newcomer(0x7F040001);
    const CInetAddr target(kLoopback, service.Port());
    newcomer.Send(target, Datagram(kRudpLevel, kRudpKindRequest, 1, stranger.Payload(), newcomer.Port(), 7, 7));
    auto nextReply = [&newcomer] {
        for (;;) {
            Packet packet = newcomer.Receive(kAllTriesMs);
            if (packet.m_bytes.size() != kRudpAckSize)
                return packet;
        }
    };
    ASSERT_GT(nextReply().m_bytes.size(), kRudpHeaderSize) << "the first try";
    const uint64_t abandonedBefore = service.GetReplyCounts().abandoned;
    const uint32_t servedBefore = service.Served();
    ASSERT_TRUE(wave(kWave + 1));
    EXPECT_GE(service.GetReplyCounts().abandoned - abandonedBefore, BeyondThePlaces(service.Served() - servedBefore))
        << "the stranger's replies took the places over";
    for (uint32_t attempt = 2; attempt <= kRudpDefaultTries; ++attempt)
        EXPECT_GT(nextReply().m_bytes.size(), kRudpHeaderSize) << "try " << attempt;
}

// Requests from ever new addresses that never acknowledge (forged sources), one from each, take the
// places that replies to addresses never heard share over and over; a requester at an address this
// hub has heard of (a learned host's) asks as they begin, and whatever it does with its first try
// (lost on the way) its reply keeps every try of the table: replies to addresses never heard give
// way to one another, never to a heard requester's.
TEST(RudpReplyFlood, AHeardRequestersReplyKeepsEveryTryWhileFreshAddressesFlood) {
    constexpr uint32_t kHeard = 0x7F0C0001;
    constexpr uint32_t kFresh = 2 * CRudpReplySender::kMaxUnproven;
    RudpHeardPeers().Note(kHeard);
    test_objects::AnsweringService service;
    ASSERT_NE(service.Port(), 0);
    StrangerFlood fresh(
        service.Port(), [&service] { return service.Served(); }, kFresh, 0x7F0E0001);
    ASSERT_TRUE(fresh.IsReady());

    RawPeer heard(kHeard);
    CMessage request;
    ASSERT_TRUE(request.SetIntByName("ARG_", 2));
    Bytes payload(request.GetWireSize());
    ASSERT_EQ(request.Serialize(payload.data(), payload.size()), payload.size());
    heard.Send(CInetAddr(kLoopback, service.Port()),
               Datagram(kRudpLevel, kRudpKindRequest, 1, payload, heard.Port(), 7, 7));
    auto nextReply = [&heard] {
        for (;;) {
            Packet packet = heard.Receive(kAllTriesMs);
            if (packet.m_bytes.size() != kRudpAckSize)
                return packet;
        }
    };
    ASSERT_GT(nextReply().m_bytes.size(), kRudpHeaderSize) << "the first try";
    const uint64_t abandonedBefore = service.GetReplyCounts().abandoned;
    // Rounds the service's socket queues, each from addresses not used before.
    for (uint32_t sent = 0; sent < kFresh; sent += StrangerFlood::kAddresses) {
        fresh.Send(StrangerFlood::kAddresses);
        ASSERT_TRUE(AwaitRead(service, 1 + sent + StrangerFlood::kAddresses));
    }
    EXPECT_GE(service.GetReplyCounts().abandoned - abandonedBefore, BeyondThePlaces(service.Served() - 1))
        << "the fresh addresses' replies took the places over";
    for (uint32_t attempt = 2; attempt <= kRudpDefaultTries; ++attempt) {
        const Packet reply = nextReply();
        ASSERT_GT(reply.m_bytes.size(), kRudpHeaderSize) << "try " << attempt;
        if (attempt == kRudpDefaultTries)
            heard.Acknowledge(reply);
    }
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (service.Outcomes()[2].empty() && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(service.Outcomes()[2], std::vector<bool>{true}) << "the heard requester took its reply";
}

// The read errors that the endpoints of the process logged: a flood reaches one service's port,
// and no endpoint's read fails for it, the flooded one's included. And the newcomers' requests
// (from the relay's fresh addresses of 127.2.0.0/16) that a starved service read too late to serve
// and refused, their requesters told.
std::atomic<int> g_readErrors{0};
std::atomic<int> g_refusedLate{0};
void CountReadErrors(uint32_t, int32_t, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (std::strstr(text, "Error on Read") != nullptr || std::strstr(text, "WaitForRead error") != nullptr)
        ++g_readErrors;
    if (LateRefusals::IsRefusalFrom(text, 0x7F020000, 0xFFFF0000))
        ++g_refusedLate;
}

// 300 requesters, each at an address the service never heard from (a relay gives every one an
// address of its own and loses 5 % of the datagrams each way, each on its own chance, as a busy
// path does), ask once while a stranger floods the service from 64 addresses with up to 63,000
// requests a second (a sanitized build, which serves several times slower, a quarter as many) and
// never acknowledges: every one is answered within a hub's wait for a reply, unless the four tries
// of its request or of its reply were all lost (0.05^4 each, about 1 in 250 runs for 300
// exchanges; 2 fail once in 10^5 runs, so at most 1 may), and then it is told so and carried out
// once at most; no endpoint logs a read error. How fast the service reads such a flood is
// measured by rudp_bench, beside a plain socket's.
TEST(RudpReplyFlood, NewRequestersDuringAStrangersFloodFromSixtyFourAddressesAreAnswered) {
    constexpr int kRequesters = 300;
    constexpr int kAtOnce = 16;
    constexpr int kPerSecond = testing_support::kSanitizedBuild ? 15000 : 63000;
    constexpr uint32_t kHubReplyTimeoutMs = 1000;
    g_readErrors = 0;
    g_refusedLate = 0;
    RudpSetLogCallback(CountReadErrors);
    ExchangeOutcomes outcomes;
    test_objects::AnsweringService service(outcomes.Observer());
    ASSERT_NE(service.Port(), 0);
    testing_support::UdpFaults loss;
    loss.m_drop = 0.05;
    loss.m_seed = 59;
    testing_support::UdpRelay relay(service.Port(), loss, testing_support::UdpRelay::ReplyPorts::ThroughRelay,
                                    testing_support::UdpRelay::Sources::Fresh);
    const CHostEndpoint target(kLoopback, relay.Port());
    StrangerFlood stranger(service);
    ASSERT_TRUE(stranger.IsReady());
    stranger.Start(kPerSecond, std::chrono::seconds(10));
    // The places are taken before the first newcomer asks.
    ASSERT_TRUE(AwaitServed(service, CRudpReplySender::kMaxUnproven * 2));
    // Kept open to the end, so that no requester's port serves another after it.
    std::vector<std::unique_ptr<CRudpClient>> clients(kRequesters);
    auto askOnce = [&](int n) {
        auto client = std::make_unique<CRudpClient>("New", kHubReplyTimeoutMs);
        const bool open = client->Open(false, nullptr, 0);
        outcomes.AskInTurn(
            [&](const CMessage& request, CMessage& reply, uint8_t* notDelivered) {
                return open && client->Request(target, &request, &reply, notDelivered, 0);
            },
            n, 1);
        clients[static_cast<size_t>(n)] = std::move(client);
    };
    AskEachFromANewThread(kRequesters, kAtOnce, askOnce);
    stranger.Stop();
    RudpSetLogCallback(nullptr);
    outcomes.ExpectEach(kRequesters, 1 + g_refusedLate.load());
    EXPECT_EQ(stranger.FailedSends(), 0) << "the system took every batch of the flood";
    EXPECT_GT(service.GetReplyCounts().abandoned, CRudpReplySender::kMaxUnproven)
        << "the stranger's replies took the places over";
    EXPECT_EQ(g_readErrors, 0) << "read errors logged";
}

}  // namespace
