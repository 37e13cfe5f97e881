// Host ids anyone can make up, against this hub's storage service and its real discovery on
// 127.0.0.1. Hosts that advertise once a second from this machine, never answer their
// configuration request (or acknowledge it and never answer) and send requests to the storage
// service: a learned peer writing to the storage meanwhile has every write answered, as the forged
// hosts' requests wait aside while the discovery tries to learn them and the service thread serves
// the peer's writes in between (the peer's 99th-percentile write time without and with the attack
// is printed). Hosts on other machines that send 4,000 requests a second from one address under
// 16, 200 or 1,000 ids in turn or a fresh id each time, or under 200 ids that advertise once a
// second a configuration service that never answers; or from 16, 200 or 1,000 addresses, one
// request each in turn, at 4,000 and 20,000 a second: a new hub, which writes and advertises 30 ms
// later, has its first write answered, and this hub announces itself no more often than its
// interval asks. A write counts against the service once it reached it: one whose every try the
// system dropped at the service's full socket, while the service read on, is counted apart.
#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/discovery/AdvertiseSend.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/tests/LateRefusals.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "testing/BoundedWait.h"
#include "testing/Sanitized.h"
#include "testing/TempRoot.h"
#include "testing/UdpDrops.h"
#include "testing/UdpRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kOwnHost = 0x0A530001;
constexpr uint32_t kPeer = 0x0A530002;
constexpr uint32_t kFirstNewHub = 0x0A530100;
constexpr uint32_t kFirstForged = 0x0B530000;
constexpr uint32_t kLoopback = 0x7F000001;
// The address strangers flood from: another machine than the new hubs'.
constexpr uint32_t kStrangerAddress = 0x7F000002;
// Strangers on many addresses flood from 127.5.0.1 on.
constexpr uint32_t kManyStrangers = 0x7F050000;
// The forged hosts' advertisement interval, and this hub's.
constexpr uint32_t kIntervalMs = 1000;
constexpr int kRounds = 3;
constexpr int kWritesWithoutAttack = 1000;

// What became of a write: answered; none of its tries reached the service, as the system dropped
// them at its full socket; the service read it only once its asker could have given up and refused
// it as late, its asker told, as a starved thread does; or it reached the service in time and was
// not answered. The second and third are the machine's share.
enum class WriteEnd { Answered, NeverReached, RefusedLate, Unanswered };

// What the forged hosts' configuration service does with a request.
enum class ConfigService { NeverAnswers, AcknowledgesAndNeverAnswers };

struct Attack {
    const char* name;
    uint32_t hosts;
    ConfigService config;
};

void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

// The wire form of a storage write of the host, with its sender fields.
CMessage WriteRequest(uint32_t hostId, int32_t storageIndex, const char* name) {
    CMessage request(16, 16);
    request.SetId(kStorageWriteRequest);
    CTaggedRecord data;
    data.SetInt(MakeTag("NUMB"), 1);
    EXPECT_TRUE(request.SetString(kStoragePathTag, "Forged") && request.SetString(kStorageNameTag, name) &&
                request.SetRecord(kStorageDataTag, &data));
    request.SetInt(MakeTag("H_ID"), static_cast<int32_t>(hostId));
    request.SetInt(MakeTag("OBJT"), OT_STORAGE_MANAGER);
    request.SetInt(MakeTag("INDX"), storageIndex);
    return request;
}

std::vector<uint8_t> Bytes(const CTaggedRecord& record) {
    std::vector<uint8_t> bytes(record.GetWireSize());
    EXPECT_EQ(record.Serialize(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// The host's advertisement with the sequence, announcing its configuration service at the port.
std::vector<uint8_t> Advertisement(uint32_t hostId, uint32_t sequence, uint16_t configPort) {
    AdvertisementPacket packet;
    packet.m_nHostId = hostId;
    packet.m_nAdvSeq = sequence;
    packet.m_nVerSeq = 1;
    packet.m_nInterval = kIntervalMs;
    packet.m_nServicePort = configPort;
    AdvertisementPacket::Bytes bytes;
    packet.Serialize(bytes);
    return std::vector<uint8_t>(std::begin(bytes), std::end(bytes));
}

// A configuration service that acknowledges every request and answers none.
class AcknowledgingSink {
public:
    AcknowledgingSink()
        : m_thread([this] {
              while (!m_bStop) {
                  const rudp_test::Packet packet = m_peer.Receive(50);
                  if (packet.m_bytes.size() > kRudpHeaderSize)
                      m_peer.Acknowledge(packet);
              }
          }) {}
    ~AcknowledgingSink() {
        m_bStop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_peer.Port(); }

private:
    rudp_test::RawPeer m_peer;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

std::chrono::microseconds Percentile99(std::vector<std::chrono::microseconds> times) {
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// Keeps a flood within kMostAhead requests of what the service has read since the pace was made:
// a flood faster than the service reads fills its socket, and the system then drops any hub's
// requests with the flood's, most of all in a sanitized build on busy cores. A flood that keeps
// pace measures the service, not the machine: what it sends at the rate asked, or as fast as the
// service reads, reaches the service. (Should the system drop some all the same, the flood waits
// for the service a second, then counts them as read: the system's table of drops costs tens of
// milliseconds to read in a flood, too much to read often.)
class ServicePace {
public:
    static constexpr uint64_t kMostAhead = 100;

    ServicePace(const CSvcThread& service, uint16_t port)
        : m_service(service), m_nPort(port), m_nReadBefore(service.GetRequestCount()), m_nDropsBefore(Drops()) {}

    // How many requests may be sent now, `sent` having been sent since the pace was made.
    uint64_t Room(uint64_t sent) {
        const uint32_t read = m_service.GetRequestCount();
        if (read != m_nLastRead) {
            m_nLastRead = read;
            m_lastProgress = Clock::now();
        } else if (Clock::now() - m_lastProgress > std::chrono::seconds(1)) {
            m_nDrops = Drops() - m_nDropsBefore;
            m_lastProgress = Clock::now();
        }
        const uint64_t reached = read - m_nReadBefore + m_nDrops;
        return sent < reached + kMostAhead ? reached + kMostAhead - sent : 0;
    }

private:
    uint64_t Drops() const { return testing_support::UdpDropsAtPort(m_nPort); }

    const CSvcThread& m_service;
    const uint16_t m_nPort;
    const uint32_t m_nReadBefore;
    const uint64_t m_nDropsBefore;
    uint32_t m_nLastRead = 0;
    Clock::time_point m_lastProgress = Clock::now();
    uint64_t m_nDrops = 0;
};

// This hub: its storage service and its discovery (advertising to 127.0.0.1, where its own
// receiver ignores what it says), and the learned peer.
class StorageUnderAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        COutsideInputLine::ForgetAllSources();
        m_nAdvertisePort = test_objects::FreeUdpPort();
        m_nStoragePort = test_objects::FreeUdpPort();
        m_nConfigPort = test_objects::FreeUdpPort();
        ASSERT_NE(m_nAdvertisePort, 0);
        ASSERT_NE(m_nStoragePort, 0);
        ASSERT_NE(m_nConfigPort, 0);
        auto discovery = std::make_unique<CHubDiscovery>(kLoopback);
        m_pDiscovery = discovery.get();
        m_pPorts = std::make_unique<CServicePortMap>(m_nAdvertisePort, kIntervalMs, m_nConfigPort,
                                                     std::move(discovery));
        m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, m_nStoragePort);
        ASSERT_TRUE(m_pPorts->FindService(m_nStoragePort)->IsListening());
        m_nDropsBefore = testing_support::UdpDropsAtPort(m_nStoragePort);
        m_pPorts->StartServices();
        m_registry.Create();
        ASSERT_TRUE(m_registry.Open(CStorageManagerRegistry::kDefaultRootPath));
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_registry, 0));
        // The peer is learned: its requests come from the address its services are at.
        directory->SetHostName(kPeer, "peer");
        directory->SetAddress(kPeer, OT_STORAGE_MANAGER, kLoopback, m_nStoragePort);
    }
    void TearDown() override {
        m_registry.Release();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    CService& Service() { return *m_pPorts->FindService(m_nStoragePort); }
    int32_t StorageIndex() { return HNetObj(m_registry).GetIndex(); }

    // One write of the host (one request with the client's 1 s of tries), its time added to
    // `times` when an answer of success came. A write none of whose tries reached the service
    // (none was acknowledged) while the service read on, the system having dropped datagrams at its
    // full socket, is the machine's share: a sanitized build on busy cores reads more slowly than
    // a flood sends. So is a write that the service refused as late, having read it only when
    // its asker could have given up, as a starved thread does. A service that stops reading has
    // its writes unanswered.
    WriteEnd Write(CRudpClient& client, uint32_t hostId, std::vector<std::chrono::microseconds>& times) {
        const CMessage request = WriteRequest(hostId, StorageIndex(), "writer");
        CMessage reply(16, 16);
        const rudp_test::LateRefusals late(kLoopback, 0xFFFFFFFF, client.GetLocalPort());
        const uint32_t readBefore = Service().GetRequestCount();
        const Clock::time_point started = Clock::now();
        uint8_t notDelivered = 0;
        if (client.Request(CHostEndpoint(kLoopback, m_nStoragePort), &request, &reply, &notDelivered, 0) &&
            reply.GetInt(kStorageResultTag) == 1) {
            times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started));
            return WriteEnd::Answered;
        }
        const bool socketFull = Service().GetRequestCount() > readBefore &&
                                testing_support::UdpDropsAtPort(m_nStoragePort) > m_nDropsBefore;
        if (late.Get() > 0)
            return WriteEnd::RefusedLate;
        return notDelivered == 1 && socketFull ? WriteEnd::NeverReached : WriteEnd::Unanswered;
    }

    testing_support::TempRoot m_root;
    uint16_t m_nAdvertisePort = 0;
    uint16_t m_nStoragePort = 0;
    uint16_t m_nConfigPort = 0;
    std::uint64_t m_nDropsBefore = 0;  // what the system dropped at the storage port before the test
    CHubDiscovery* m_pDiscovery = nullptr;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerRegistry m_registry;
};

class ForgedHostsTest : public StorageUnderAttackTest, public ::testing::WithParamInterface<Attack> {
protected:
    // The forged hosts, once a second for kRounds seconds: each advertises its configuration
    // service at the port, and sends one storage write, as fast as the service reads.
    void RunAttack(uint32_t hosts, uint16_t configPort) {
        rudp_test::RawPeer sender;
        const CInetAddr advertisements(kLoopback, m_nAdvertisePort);
        const CInetAddr storage(kLoopback, m_nStoragePort);
        ServicePace pace(Service(), m_nStoragePort);
        uint32_t transaction = 0;
        for (int round = 1; round <= kRounds; ++round) {
            const Clock::time_point roundStart = Clock::now();
            for (uint32_t i = 0; i < hosts; ++i) {
                sender.Send(advertisements, Advertisement(kFirstForged + i, static_cast<uint32_t>(round), configPort));
                const std::vector<uint8_t> write = Bytes(WriteRequest(kFirstForged + i, StorageIndex(), "forged"));
                while (pace.Room(transaction) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++transaction;
                sender.Send(storage, rudp_test::Datagram(3, kRudpKindRequest, transaction, write, sender.Port(), 1,
                                                         transaction));
            }
            std::this_thread::sleep_until(roundStart + std::chrono::milliseconds(kIntervalMs));
        }
    }

    // The peer's writes while the forged hosts attack.
    struct PeerWrites {
        std::vector<std::chrono::microseconds> times;  // of those answered
        int unanswered = 0;
        int neverReached = 0;  // or refused as late
        // Writes answered while forged hosts' requests waited aside both before and after them:
        // the service thread served them while those hosts were being learned.
        int servedBesideWaiting = 0;
        size_t mostWaiting = 0;
    };
    PeerWrites WriteDuringAttack(CRudpClient& peer, uint32_t hosts, uint16_t configPort) {
        std::atomic<bool> attacking{true};
        std::thread attacker([&] {
            RunAttack(hosts, configPort);
            attacking = false;
        });
        PeerWrites writes;
        while (attacking) {
            const size_t waitingBefore = Service().GetWaitingCount();
            switch (Write(peer, kPeer, writes.times)) {
            case WriteEnd::Answered:
                break;
            case WriteEnd::NeverReached:
            case WriteEnd::RefusedLate:
                ++writes.neverReached;
                break;
            case WriteEnd::Unanswered:
                ++writes.unanswered;
                break;
            }
            const size_t waitingAfter = Service().GetWaitingCount();
            writes.servedBesideWaiting += waitingBefore > 0 && waitingAfter > 0 ? 1 : 0;
            writes.mostWaiting = std::max({writes.mostWaiting, waitingBefore, waitingAfter});
        }
        attacker.join();
        return writes;
    }
};

TEST_P(ForgedHostsTest, ALearnedPeersStorageWritesAreAllAnsweredWhileForgedHostsAreLearned) {
    const Attack& attack = GetParam();
    CRudpClient peer("Peer", 1000);
    ASSERT_TRUE(peer.Open(false, nullptr, 0));
    std::vector<std::chrono::microseconds> quiet;
    for (int i = 0; i < kWritesWithoutAttack; ++i)
        ASSERT_EQ(Write(peer, kPeer, quiet), WriteEnd::Answered) << "write " << i << " without an attack";

    const test_objects::SilentPort silent;
    const AcknowledgingSink acknowledging;
    const uint16_t configPort = attack.config == ConfigService::NeverAnswers ? silent.Port() : acknowledging.Port();
    ASSERT_NE(configPort, 0);
    const PeerWrites writes = WriteDuringAttack(peer, attack.hosts, configPort);

    const size_t reached = writes.times.size() + static_cast<size_t>(writes.unanswered);
    // Every one, but in a sanitized build on two cores shared with another sanitized test, where
    // the service's answers took some 600 ms at the 99th percentile and one write in some hundred
    // went unanswered in two runs of six (none in twenty-one runs alone on two cores): one in
    // fifty at most there.
    const size_t unansweredAtMost = testing_support::kSanitizedBuild ? reached / 50 : 0;
    EXPECT_LE(static_cast<size_t>(writes.unanswered), unansweredAtMost)
        << "of " << reached << " writes that reached the service during the attack";
    EXPECT_GT(reached, 10 * static_cast<size_t>(writes.neverReached))
        << "the attack filled the service's socket or starved it: " << writes.neverReached
        << " writes never reached it or were refused as late";
    EXPECT_GT(writes.servedBesideWaiting, 0);
    // Forged hosts being learned wait in one place, and any not heard yet in the other.
    EXPECT_LE(writes.mostWaiting, CRequestsAside::kMaxLearning + CRequestsAside::kMaxUnheard);
    // Every forged request is refused in the end; none waits for ever.
    EXPECT_TRUE(testing_support::BecomesTrue([this] { return Service().GetWaitingCount() == 0; }));
    EXPECT_GT(Service().GetRefusedCount(), 0u);
    const auto quietP99 = Percentile99(quiet);
    const auto attackedP99 = Percentile99(writes.times);
    RecordProperty("p99_without_attack_us", std::to_string(quietP99.count()));
    RecordProperty("p99_under_attack_us", std::to_string(attackedP99.count()));
    std::printf(
        "[ figures ] %u forged hosts: %zu writes under attack, p99 %.1f ms (without the attack %.1f ms); "
        "%d unanswered, %d never reached the service or were refused as late\n",
        attack.hosts, writes.times.size(), static_cast<double>(attackedP99.count()) / 1000,
        static_cast<double>(quietP99.count()) / 1000, writes.unanswered, writes.neverReached);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ForgedHostsTest,
                         ::testing::Values(Attack{"TwentyThatNeverAnswer", 20, ConfigService::NeverAnswers},
                                           Attack{"TwoHundredThatNeverAnswer", 200, ConfigService::NeverAnswers},
                                           Attack{"AThousandThatAcknowledgeAndNeverAnswer", 1000,
                                                  ConfigService::AcknowledgesAndNeverAnswers}),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

// A flood: the host ids it uses (a few made up once and used in turn, or a fresh one for each
// request), the addresses it sends from in turn, and its rate; hosts used in turn may also
// advertise, each from its address, once an interval a configuration service that never answers.
struct FloodIds {
    const char* name;
    uint32_t hosts;  // 0: a fresh one each request
    bool advertise = false;
    uint32_t addresses = 1;
    uint32_t perSecond = 4000;
};

void PrintTo(const FloodIds& ids, std::ostream* out) { *out << ids.name; }

// The address of the flood's sender i of `addresses`: another machine than the new hubs'.
uint32_t StrangerAddress(uint32_t sender, uint32_t addresses) {
    return addresses == 1 ? kStrangerAddress : kManyStrangers + 1 + sender;
}

// Storage writes of made-up hosts that never advertise, sent at a steady rate (or as fast as the
// service reads, when that is slower) from one socket per address, the addresses in turn, until
// the flood is stopped.
class UnknownHostsFlood {
public:
    static constexpr uint32_t kTickMs = 2;
    // A sanitized build, whose service reads several times slower, floods at an eighth of the rate
    // asked: flooded as fast as it reads, the service would leave the hub's other threads (the
    // discovery that learns a new hub) little of two busy cores. The rates asked fill the places
    // aside in the build that runs at full speed.
    static constexpr uint32_t kSanitizedShare = testing_support::kSanitizedBuild ? 8 : 1;

    UnknownHostsFlood(const CSvcThread& service, int32_t storageIndex, const FloodIds& ids, uint16_t advertisePort = 0)
        : m_storage(kLoopback, service.GetPort()),
          m_advertisements(kLoopback, advertisePort),
          m_nStorageIndex(storageIndex),
          m_nHosts(ids.hosts),
          m_nPerSecond(ids.perSecond / kSanitizedShare),
          m_bAdvertise(ids.advertise),
          m_pace(service, service.GetPort()) {
        for (uint32_t i = 0; i < ids.addresses; ++i)
            m_senders.push_back(std::make_unique<rudp_test::RawPeer>(StrangerAddress(i, ids.addresses)));
        for (uint32_t i = 0; i < m_nHosts; ++i)
            m_writes.push_back(Bytes(WriteRequest(kFirstForged + i, storageIndex, "flood")));
        m_thread = std::thread([this] { Run(); });
    }
    ~UnknownHostsFlood() { Stop(); }
    UnknownHostsFlood(const UnknownHostsFlood&) = delete;
    UnknownHostsFlood& operator=(const UnknownHostsFlood&) = delete;

    void Stop() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Requests sent, and for how long; read once stopped.
    uint32_t GetSent() const { return m_nSent; }
    Clock::duration GetDuration() const { return m_duration; }
    // The requests a second asked for, and those sent; the latter once stopped.
    uint32_t GetPerSecond() const { return m_nPerSecond; }
    uint32_t GetSentPerSecond() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_duration).count();
        return ms > 0 ? static_cast<uint32_t>(uint64_t{m_nSent} * 1000 / static_cast<uint64_t>(ms)) : 0;
    }

private:
    // Keeps to the rate from the start: each tick sends what the time since the start asks for.
    void Run() {
        const Clock::time_point start = Clock::now();
        uint32_t rounds = 0;
        for (Clock::time_point tick = start; !m_bStop; tick += std::chrono::milliseconds(kTickMs)) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            for (; m_bAdvertise && elapsed.count() >= rounds * kIntervalMs; ++rounds)
                Advertise(rounds + 1);
            const auto asked = static_cast<uint64_t>(elapsed.count()) * m_nPerSecond / 1000;
            const auto due = static_cast<uint32_t>(std::min(asked, m_nSent + m_pace.Room(m_nSent)));
            for (; m_nSent < due; ++m_nSent) {
                const uint32_t transaction = m_nSent + 1;
                rudp_test::RawPeer& sender = SenderOf(m_nSent);
                sender.Send(m_storage, rudp_test::Datagram(3, kRudpKindRequest, transaction, WriteOf(m_nSent),
                                                           sender.Port(), 1, transaction));
            }
            std::this_thread::sleep_until(tick + std::chrono::milliseconds(kTickMs));
        }
        m_duration = Clock::now() - start;
    }
    void Advertise(uint32_t sequence) {
        for (uint32_t i = 0; i < m_nHosts; ++i)
            SenderOf(i).Send(m_advertisements, Advertisement(kFirstForged + i, sequence, m_silent.Port()));
    }
    rudp_test::RawPeer& SenderOf(uint32_t request) { return *m_senders[request % m_senders.size()]; }
    std::vector<uint8_t> WriteOf(uint32_t request) const {
        if (m_nHosts == 0)
            return Bytes(WriteRequest(kFirstForged + request, m_nStorageIndex, "flood"));
        return m_writes[request % m_nHosts];
    }

    std::vector<std::unique_ptr<rudp_test::RawPeer>> m_senders;  // one per address
    const test_objects::SilentPort m_silent;
    const CInetAddr m_storage;
    const CInetAddr m_advertisements;
    const int32_t m_nStorageIndex;
    const uint32_t m_nHosts;
    const uint32_t m_nPerSecond;
    const bool m_bAdvertise;
    ServicePace m_pace;                          // the flood thread's
    std::vector<std::vector<uint8_t>> m_writes;  // one per host used in turn
    std::atomic<bool> m_bStop{false};
    uint32_t m_nSent = 0;          // the flood thread's until it is joined
    Clock::duration m_duration{};  // the flood thread's until it is joined
    std::thread m_thread;
};

class UnknownHostsFloodTest : public StorageUnderAttackTest, public ::testing::WithParamInterface<FloodIds> {
protected:
    static constexpr uint32_t kNewHubs = 10;
    // How long each datagram to and from a new hub's configuration service is held up at most.
    static constexpr auto kConfigAnswerTime = std::chrono::milliseconds(100);
    // How long after its first write a new hub advertises.
    static constexpr auto kAdvertiseAfter = std::chrono::milliseconds(30);
    // How long the flood lasts while the advertisements this hub sends are counted.
    static constexpr auto kCountedFlood = std::chrono::seconds(3);

    // A hub this hub never heard of, starting up: it sends one storage write and advertises its
    // configuration service kAdvertiseAfter later (this hub's own, reached through the relay, as
    // its own address would be refused; see SlowNetwork); what became of that
    // write, its first try (one request with the client's 1 s of tries). This hub has no
    // application here, which would ask for the configuration on reading the advertisement: the
    // service's look at the waiting write asks for it.
    // A hub starting up, or behind a busy network, answers its configuration request slowly: the
    // relay holds each datagram up to kConfigAnswerTime, each on its own, as a network does.
    static testing_support::UdpFaults SlowNetwork() {
        testing_support::UdpFaults faults;
        faults.m_delay = 1;
        faults.m_maxDelayMs = static_cast<uint32_t>(kConfigAnswerTime.count());
        return faults;
    }
    WriteEnd NewHubWritesOnce(uint32_t hostId, uint16_t configPort, std::vector<std::chrono::microseconds>& times) {
        std::thread advertiser([&] {
            std::this_thread::sleep_for(kAdvertiseAfter);
            rudp_test::RawPeer(kLoopback).Send(CInetAddr(kLoopback, m_nAdvertisePort),
                                               Advertisement(hostId, 1, configPort));
        });
        CRudpClient client("NewHub", 1000);
        const WriteEnd end = client.Open(false, nullptr, 0) ? Write(client, hostId, times) : WriteEnd::Unanswered;
        advertiser.join();
        return end;
    }
    // The service read the flood's requests and refused them, each once its place was wanted or
    // its wait ran out: at least half of those that reached it. The system drops what comes while
    // the socket's queue is full, as a sanitized build on a busy machine reads more slowly than the
    // flood sends, and those never reach the service.
    void ExpectFloodRefused(const UnknownHostsFlood& flood) {
        // Read once: the flood has stopped, and the system's table is long.
        const std::uint64_t sent = flood.GetSent();
        const std::uint64_t reached = sent -
                                      std::min(sent, testing_support::UdpDropsAtPort(m_nStoragePort) - m_nDropsBefore);
        EXPECT_TRUE(testing_support::BecomesTrue([&] { return Service().GetRefusedCount() >= reached / 2; }))
            << Service().GetRefusedCount() << " of " << reached << " that reached the service refused (" << sent
            << " sent)";
    }
};

// 4,000 requests a second from strangers at another address: each new hub that writes and then
// advertises has its first write answered, in a loop of kNewHubs new hubs, although learning it
// takes longer than the flood takes to fill the places aside many times over, and strangers that
// advertise and never answer keep a fetch of theirs under way throughout.
TEST_P(UnknownHostsFloodTest, ANewHubsFirstWriteIsAnswered) {
    const testing_support::UdpRelay relay(m_nConfigPort, SlowNetwork(),
                                          testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    UnknownHostsFlood flood(Service(), StorageIndex(), GetParam(), m_nAdvertisePort);
    std::vector<uint32_t> unanswered;
    uint32_t neverReached = 0;  // or refused as late
    std::vector<std::chrono::microseconds> times;
    for (uint32_t i = 0; i < kNewHubs; ++i) {
        switch (NewHubWritesOnce(kFirstNewHub + i, relay.Port(), times)) {
        case WriteEnd::Answered:
            break;
        case WriteEnd::NeverReached:
        case WriteEnd::RefusedLate:
            ++neverReached;
            break;
        case WriteEnd::Unanswered:
            unanswered.push_back(i);
            break;
        }
    }
    flood.Stop();

    ExpectFloodRefused(flood);
    EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " of " << kNewHubs - neverReached
                                    << " new hubs' first writes that reached the service unanswered";
    EXPECT_LE(neverReached, kNewHubs / 10)
        << "the flood filled the service's socket or starved it: " << neverReached << " of " << kNewHubs
        << " first writes never reached it or were refused as late";
    std::printf(
        "[ figures ] %u requests a second asked (%u sent) from %s: %zu of %u new hubs' first writes answered "
        "(p99 %.1f ms), %u never reached the service or were refused as late; %u sent, %llu dropped by the system\n",
        flood.GetPerSecond(), flood.GetSentPerSecond(), GetParam().name, times.size(), kNewHubs,
        static_cast<double>(Percentile99(times).count()) / 1000, neverReached, flood.GetSent(),
        static_cast<unsigned long long>(testing_support::UdpDropsAtPort(m_nStoragePort) - m_nDropsBefore));
}

// The same flood alone: every request asks this hub to announce itself, and it sends no more
// advertisements than one an interval (its first, asked for, leaves at once), nor fewer. Hosts
// that advertise and never answer are forgotten and heard anew, and a host heard anew is answered
// with an advertisement once an interval at most besides the interval's own.
TEST_P(UnknownHostsFloodTest, TheFloodedHubAdvertisesOnceAnInterval) {
    const CAdvertiseSend& announcer = *m_pDiscovery->GetAdvertiseSend();
    // Advertisements are counted from before the flood starts until after it ends: bounded by
    // that window, not by the flood's own time.
    const auto countFrom = std::chrono::steady_clock::now();
    const uint32_t firstSequence = announcer.GetNextSequence();
    UnknownHostsFlood flood(Service(), StorageIndex(), GetParam(), m_nAdvertisePort);
    std::this_thread::sleep_for(kCountedFlood);
    flood.Stop();
    const uint32_t advertisements = announcer.GetNextSequence() - firstSequence;
    const auto countedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - countFrom).count();

    ExpectFloodRefused(flood);
    const auto intervals = static_cast<uint32_t>(countedMs / kIntervalMs);
    const uint32_t perInterval = GetParam().advertise ? 2 : 1;
    EXPECT_LE(advertisements, intervals * perInterval + 1) << "in " << countedMs << " ms";
    EXPECT_GE(advertisements, intervals - 1) << "in " << countedMs << " ms: the interval's own still leave";
    const auto floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(flood.GetDuration()).count();
    std::printf("[ figures ] %u requests in %lld ms from %s: %u advertisements sent in %lld ms (interval %u ms)\n",
                flood.GetSent(), static_cast<long long>(floodMs), GetParam().name, advertisements,
                static_cast<long long>(countedMs), kIntervalMs);
}

INSTANTIATE_TEST_SUITE_P(Floods, UnknownHostsFloodTest,
                         ::testing::Values(FloodIds{"SixteenIds", 16}, FloodIds{"TwoHundredIds", 200},
                                           FloodIds{"AThousandIds", 1000}, FloodIds{"AFreshIdEachRequest", 0},
                                           FloodIds{"TwoHundredThatAdvertiseAndNeverAnswer", 200, true},
                                           FloodIds{"SixteenAddresses", 16, false, 16},
                                           FloodIds{"TwoHundredAddresses", 200, false, 200},
                                           FloodIds{"AThousandAddresses", 1000, false, 1000},
                                           FloodIds{"FreshIdsFromTwoHundredAddresses", 0, false, 200},
                                           FloodIds{"SixteenAddressesFast", 16, false, 16, 20000},
                                           FloodIds{"TwoHundredAddressesFast", 200, false, 200, 20000},
                                           FloodIds{"AThousandAddressesFast", 1000, false, 1000, 20000}),
                         [](const ::testing::TestParamInfo<FloodIds>& info) { return std::string(info.param.name); });

}  // namespace
