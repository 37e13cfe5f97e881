// Host ids anyone can make up: each advertises once a second from this machine, never answers its
// configuration request (or acknowledges it and never answers), and sends requests to the storage
// service. A learned peer writing to the storage meanwhile has every write answered: the forged
// hosts' requests wait aside while the discovery tries to learn them, and the service thread
// serves the peer's writes in between. The peer's 99th-percentile write time without and with
// the attack is printed.
#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "testing/BoundedWait.h"
#include "testing/TempRoot.h"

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
constexpr uint32_t kFirstForged = 0x0B530000;
constexpr uint32_t kLoopback = 0x7F000001;
// The forged hosts' advertisement interval, and this hub's.
constexpr uint32_t kIntervalMs = 1000;
constexpr int kRounds = 3;
constexpr int kWritesWithoutAttack = 1000;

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

class ForgedHostsTest : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        COutsideInputLine::ForgetAllSources();
        m_nAdvertisePort = test_objects::FreeUdpPort();
        m_nStoragePort = test_objects::FreeUdpPort();
        ASSERT_NE(m_nAdvertisePort, 0);
        ASSERT_NE(m_nStoragePort, 0);
        m_pPorts = std::make_unique<CServicePortMap>(m_nAdvertisePort, kIntervalMs, test_objects::FreeUdpPort(),
                                                     std::make_unique<CHubDiscovery>());
        m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, m_nStoragePort);
        ASSERT_TRUE(m_pPorts->FindService(m_nStoragePort)->IsListening());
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

    // One write of the peer, its time added to `times`; false when no answer of success came.
    bool PeerWrites(CRudpClient& client, std::vector<std::chrono::microseconds>& times) {
        const CMessage request = WriteRequest(kPeer, StorageIndex(), "peer");
        CMessage reply(16, 16);
        const Clock::time_point started = Clock::now();
        if (!client.Request(CHostEndpoint(kLoopback, m_nStoragePort), &request, &reply, nullptr, 0) ||
            reply.GetInt(kStorageResultTag) != 1)
            return false;
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started));
        return true;
    }

    // The forged hosts, once a second for kRounds seconds: each advertises its configuration
    // service at the port, and sends one storage write.
    void RunAttack(uint32_t hosts, uint16_t configPort) {
        rudp_test::RawPeer sender;
        const CInetAddr advertisements(kLoopback, m_nAdvertisePort);
        const CInetAddr storage(kLoopback, m_nStoragePort);
        uint32_t transaction = 0;
        for (int round = 1; round <= kRounds; ++round) {
            const Clock::time_point roundStart = Clock::now();
            for (uint32_t i = 0; i < hosts; ++i) {
                AdvertisementPacket packet;
                packet.m_nHostId = kFirstForged + i;
                packet.m_nAdvSeq = static_cast<uint32_t>(round);
                packet.m_nVerSeq = 1;
                packet.m_nInterval = kIntervalMs;
                packet.m_nServicePort = configPort;
                AdvertisementPacket::Bytes advertisement;
                packet.Serialize(advertisement);
                sender.Send(advertisements, std::vector<uint8_t>(std::begin(advertisement), std::end(advertisement)));
                const std::vector<uint8_t> write = Bytes(WriteRequest(kFirstForged + i, StorageIndex(), "forged"));
                ++transaction;
                sender.Send(storage, rudp_test::Datagram(3, kRudpKindRequest, transaction, write, sender.Port(), 1,
                                                         transaction));
            }
            std::this_thread::sleep_until(roundStart + std::chrono::milliseconds(kIntervalMs));
        }
    }

    // The peer's writes while the forged hosts attack.
    struct Writes {
        std::vector<std::chrono::microseconds> times;  // of those answered
        int failed = 0;
        // Writes answered while forged hosts' requests waited aside both before and after them:
        // the service thread served them while those hosts were being learned.
        int servedBesideWaiting = 0;
        size_t mostWaiting = 0;
    };
    Writes WriteDuringAttack(CRudpClient& peer, uint32_t hosts, uint16_t configPort) {
        std::atomic<bool> attacking{true};
        std::thread attacker([&] {
            RunAttack(hosts, configPort);
            attacking = false;
        });
        Writes writes;
        while (attacking) {
            const size_t waitingBefore = Service().GetWaitingCount();
            if (!PeerWrites(peer, writes.times))
                ++writes.failed;
            const size_t waitingAfter = Service().GetWaitingCount();
            writes.servedBesideWaiting += waitingBefore > 0 && waitingAfter > 0 ? 1 : 0;
            writes.mostWaiting = std::max({writes.mostWaiting, waitingBefore, waitingAfter});
        }
        attacker.join();
        return writes;
    }

    testing_support::TempRoot m_root;
    uint16_t m_nAdvertisePort = 0;
    uint16_t m_nStoragePort = 0;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerRegistry m_registry;
};

TEST_P(ForgedHostsTest, ALearnedPeersStorageWritesAreAllAnsweredWhileForgedHostsAreLearned) {
    const Attack& attack = GetParam();
    CRudpClient peer("Peer", 1000);
    ASSERT_TRUE(peer.Open(false, nullptr, 0));
    std::vector<std::chrono::microseconds> quiet;
    for (int i = 0; i < kWritesWithoutAttack; ++i)
        ASSERT_TRUE(PeerWrites(peer, quiet)) << "write " << i << " without an attack";

    const test_objects::SilentPort silent;
    const AcknowledgingSink acknowledging;
    const uint16_t configPort = attack.config == ConfigService::NeverAnswers ? silent.Port() : acknowledging.Port();
    ASSERT_NE(configPort, 0);
    const Writes writes = WriteDuringAttack(peer, attack.hosts, configPort);

    EXPECT_EQ(writes.failed, 0) << "of " << writes.times.size() + static_cast<size_t>(writes.failed)
                                << " writes during the attack";
    EXPECT_GT(writes.servedBesideWaiting, 0);
    EXPECT_LE(writes.mostWaiting, CRequestsAside::kMaxRequests);
    // Every forged request is refused in the end; none waits for ever.
    EXPECT_TRUE(testing_support::BecomesTrue([this] { return Service().GetWaitingCount() == 0; }));
    EXPECT_GT(Service().GetRefusedCount(), 0u);
    const auto quietP99 = Percentile99(quiet);
    const auto attackedP99 = Percentile99(writes.times);
    RecordProperty("p99_without_attack_us", std::to_string(quietP99.count()));
    RecordProperty("p99_under_attack_us", std::to_string(attackedP99.count()));
    std::printf("[ figures ] %u forged hosts: %zu writes under attack, p99 %.1f ms (without the attack %.1f ms)\n",
                attack.hosts, writes.times.size(), static_cast<double>(attackedP99.count()) / 1000,
                static_cast<double>(quietP99.count()) / 1000);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ForgedHostsTest,
                         ::testing::Values(Attack{"TwentyThatNeverAnswer", 20, ConfigService::NeverAnswers},
                                           Attack{"TwoHundredThatNeverAnswer", 200, ConfigService::NeverAnswers},
                                           Attack{"AThousandThatAcknowledgeAndNeverAnswer", 1000,
                                                  ConfigService::AcknowledgesAndNeverAnswers}),
                         [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
