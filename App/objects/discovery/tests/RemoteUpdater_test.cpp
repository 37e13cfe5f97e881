// Tests of the host-configuration updater: how a received record changes the directory, how a host
// is removed, and a whole fetch from a configuration service over R/UDP on 127.0.0.1.
#include "objects/discovery/RemoteUpdater.h"

#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/Advertise.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/discovery/SendConfigSvc.h"
#include "objects/interfaces/AudioSystemLink.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/services/ServicePortMap.h"
#include "platform/Clock.h"
#include "testing/BoundedWait.h"
#include "testing/UdpRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_objects::FakeProxyHelper;
using test_objects::FreeUdpPort;
using test_objects::MakeObject;

constexpr uint32_t kOwnHost = 0x0A4F0001;
constexpr uint32_t kPeer = 0x0A4F0002;
constexpr uint32_t kPeerAddress = 0x0A4F0002;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint16_t kStudioPort = 7003;
const CHostEndpoint kPeerConfigService(kPeerAddress, 7001);
// The numbers of two losses a host tells of.
constexpr uint32_t kLoss = 0x5EED0001;
constexpr uint32_t kLaterLoss = 0x5EED0002;

struct HostNotice {
    uint32_t host;
    std::string text;
    HostEvent event;
};
std::vector<HostNotice> g_notices;
std::vector<uint32_t> g_audioHostsDied;

void RecordNotice(const CObjDirectoryBase&, uint32_t hostId, const char* text, HostEvent event) {
    g_notices.push_back({hostId, text, event});
}

// Guards g_audioHostsDied for a test whose hosts die on a service's thread.
std::mutex g_audioLock;

void RecordAudioHostDied(uint32_t hostId) {
    std::lock_guard hold(g_audioLock);
    g_audioHostsDied.push_back(hostId);
}

// A record of the peer listing the studios at the indexes (count as given) and nothing else.
CMessage StudioRecord(const std::vector<uint32_t>& studios, const char* name = "hubB") {
    CMessage record;
    HostConfig config;
    config.m_name = name;
    config.m_types = {{OT_STUDIO, kStudioPort, studios}};
    EXPECT_TRUE(WriteHostConfig(config, record));
    return record;
}

class RemoteUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CObjDirWriteLock directory;
        CGlobalObjDirectory::GetInstance()->RegisterService(OT_STUDIO, &m_studios, kStudioPort);
        CGlobalObjDirectory::PeekInstance()->AddHostCallback(RecordNotice);
        g_notices.clear();
        g_audioHostsDied.clear();
    }
    void TearDown() override {
        CGlobalObjDirectory::DestroyInstance();
        SetAudioHostDiedHandler(nullptr);
        SetHostIdOfThisHub(1);
    }

    static HNetObj PeerStudio(int32_t index) {
        CObjDirReadLock directory;
        return directory->FindObject(kPeer, OT_STUDIO, index);
    }
    static int32_t PeerStudioCount() {
        CObjDirReadLock directory;
        return directory->CountObjects(kPeer, OT_STUDIO);
    }

    FakeProxyHelper m_studios;
};

TEST_F(RemoteUpdaterTest, AStudioListedAgainIsKeptANewOneGainedAndOneNoLongerListedLost) {
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 5}), kPeerConfigService));
    const HNetObj first = PeerStudio(1);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(PeerStudio(5).IsValid());
    EXPECT_EQ(first.GetHost(), kPeer);
    m_studios.TakeCalls();

    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 2}), kPeerConfigService));
    EXPECT_TRUE(PeerStudio(1) == first);
    EXPECT_TRUE(PeerStudio(2).IsValid());
    EXPECT_FALSE(PeerStudio(5).IsValid());
    EXPECT_EQ(PeerStudioCount(), 2);
    EXPECT_EQ(m_studios.GetCreatedCount(), 3);
    EXPECT_EQ(m_studios.TakeCalls(), (std::vector<std::string>{"Bind 3.2", "Unbind 3.5"}));
}

TEST_F(RemoteUpdaterTest, ATypeListedWithoutObjectsLosesEveryObjectOfThatType) {
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 2, 3}), kPeerConfigService));
    ASSERT_EQ(PeerStudioCount(), 3);
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({}), kPeerConfigService));
    EXPECT_EQ(PeerStudioCount(), 0);
}

TEST_F(RemoteUpdaterTest, ATypeNoLongerListedAtAllLosesEveryObjectOfThatType) {
    FakeProxyHelper lines;
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_PHONE_LINE, &lines, kStudioPort + 1);
    }
    CMessage both;
    HostConfig config;
    config.m_name = "hubB";
    config.m_types = {{OT_STUDIO, kStudioPort, {1, 2}}, {OT_PHONE_LINE, kStudioPort + 1, {4}}};
    ASSERT_TRUE(WriteHostConfig(config, both));
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, both, kPeerConfigService));
    {
        CObjDirReadLock directory;
        ASSERT_EQ(directory->CountObjects(kPeer, OT_PHONE_LINE), 1);
    }
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 2}), kPeerConfigService));
    CObjDirReadLock directory;
    EXPECT_EQ(directory->CountObjects(kPeer, OT_PHONE_LINE), 0);
    EXPECT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 2);
    EXPECT_EQ(lines.TakeCalls(), (std::vector<std::string>{"Bind 4.4", "Unbind 4.4"}));
}

TEST_F(RemoteUpdaterTest, TheHostGetsItsNameServiceAddressesAndAnAnnouncement) {
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1}), kPeerConfigService));
    {
        CObjDirReadLock directory;
        EXPECT_STREQ(static_cast<const char*>(directory->GetHostName(kPeer)), "hubB");
        const CHostEndpoint* studios = directory->GetAddress(kPeer, OT_STUDIO);
        ASSERT_NE(studios, nullptr);
        EXPECT_EQ(*studios, CHostEndpoint(kPeerAddress, kStudioPort));
    }
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].host, kPeer);
    EXPECT_EQ(g_notices[0].text, "hubB ( -> )");
    EXPECT_EQ(g_notices[0].event, HostEvent::Announced);
}

TEST_F(RemoteUpdaterTest, ARefusedRecordLeavesTheDirectoryUntouched) {
    CMessage record = StudioRecord({1, 2});
    record.RemoveField(MakeTag("SVCP"));
    EXPECT_FALSE(CRemoteUpdater::ApplyConfig(kPeer, record, kPeerConfigService));
    CObjDirReadLock directory;
    EXPECT_TRUE(directory->GetHostName(kPeer).IsEmpty());
    EXPECT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 0);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(RemoteUpdaterTest, AnUpdateOfHostZeroDoesNothing) {
    CRemoteUpdater updater(nullptr);
    EXPECT_FALSE(updater.UpdateHost(0, kPeerConfigService));
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(RemoteUpdaterTest, KillingAHostRemovesItsObjectsAndTellsTheAudioSystem) {
    SetAudioHostDiedHandler(RecordAudioHostDied);
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 2}), kPeerConfigService));
    const HNetObj proxy = PeerStudio(1);
    CRemoteUpdater updater(nullptr);
    updater.KillHost(kPeer, HostGone::Silent);
    EXPECT_EQ(PeerStudioCount(), 0);
    EXPECT_EQ(proxy.GetIndex(), -1);
    EXPECT_EQ(g_audioHostsDied, std::vector<uint32_t>{kPeer});
    EXPECT_EQ(g_notices.back().event, HostEvent::Gone);
}

// A host that fetches this hub's configuration anew, telling that it took this hub for dead, let
// go of everything it held with this hub while this hub lived on: this hub lets go of the host as
// it does when a host restarts. A host's first fetch (it learns this hub) does not, whatever it
// tells, nor a fetch again that does not tell it (a fetch that failed on its side), nor one from
// an address the host's advertisements did not come from (anyone may ask for the configuration),
// nor a word of a loss taken already (the host tells of it until it learns that it was taken).
// The peer's first advertisement read by the receiver, and its configuration learned.
void HearAndLearnPeer(CAdvertise& advertise) {
    advertise.SetVerSeq(kPeer, 5);
    AdvertisementPacket packet;
    packet.m_nHostId = kPeer;
    packet.m_nAdvSeq = 1;
    packet.m_nVerSeq = 5;
    packet.m_nInterval = 4300;
    packet.m_nServicePort = kPeerConfigService.GetPort();
    AdvertisementPacket::Bytes bytes;
    packet.Serialize(bytes);
    advertise.HandleAdvertisement(bytes, static_cast<int>(sizeof bytes), CInetAddr(kPeerAddress, 8100));
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, StudioRecord({1, 2}), kPeerConfigService));
}

TEST_F(RemoteUpdaterTest, AHostThatTookThisHubForDeadAndFetchesItAnewIsLetGo) {
    SetAudioHostDiedHandler(RecordAudioHostDied);
    CAdvertise advertise(0, 4300);
    HearAndLearnPeer(advertise);

    advertise.OnConfigurationFetched(kPeer, kPeerAddress, kLoss);
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, 0);
    EXPECT_EQ(PeerStudioCount(), 2) << "a first fetch, and a fetch again by a host that kept this hub";
    EXPECT_TRUE(g_audioHostsDied.empty());
    EXPECT_TRUE(advertise.IsLossTaken(kPeer, kLoss)) << "the first fetch's loss is taken, though it let nothing go";

    advertise.OnConfigurationFetched(kPeer, kPeerAddress + 1, kLaterLoss);
    EXPECT_EQ(PeerStudioCount(), 2) << "the host's word from another address";
    EXPECT_FALSE(advertise.IsLossTaken(kPeer, kLaterLoss));
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, kLaterLoss);
    EXPECT_EQ(PeerStudioCount(), 0);
    EXPECT_EQ(g_audioHostsDied, std::vector<uint32_t>{kPeer});
    EXPECT_TRUE(advertise.IsLossTaken(kPeer, kLaterLoss));
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, 0);
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, kLaterLoss);
    EXPECT_EQ(g_audioHostsDied.size(), 1u) << "its fetch now is what it knows of this hub, and its loss was taken";
}

// A host may fetch this hub's configuration before its own advertisement is read here: that
// first fetch counts, so its later word that it took this hub for dead is taken.
TEST_F(RemoteUpdaterTest, AFetchBeforeTheHostWasHeardCountsAsItsFirst) {
    SetAudioHostDiedHandler(RecordAudioHostDied);
    CAdvertise advertise(0, 4300);
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, 0);
    HearAndLearnPeer(advertise);
    advertise.OnConfigurationFetched(kPeer, kPeerAddress, kLoss);
    EXPECT_EQ(PeerStudioCount(), 0);
    EXPECT_EQ(g_audioHostsDied, std::vector<uint32_t>{kPeer});
}

TEST_F(RemoteUpdaterTest, AFailedRequestMakesTheNextAdvertisementAskAgain) {
    const uint16_t silentPort = FreeUdpPort();
    ASSERT_NE(silentPort, 0);
    CAdvertise advertise(0, 4300);
    advertise.SetVerSeq(kPeer, 9);
    EXPECT_FALSE(advertise.GetUpdater().UpdateHost(kPeer, CHostEndpoint(kLoopback, silentPort)));
    EXPECT_EQ(advertise.GetVerSeq(kPeer), 0u);
    EXPECT_EQ(PeerStudioCount(), 0);
}

// The advertisement of the peer, announcing its configuration service at the port.
void HearPeer(CAdvertise& advertise, uint16_t servicePort, uint32_t sequence) {
    AdvertisementPacket packet;
    packet.m_nHostId = kPeer;
    packet.m_nAdvSeq = sequence;
    packet.m_nVerSeq = 5;
    packet.m_nInterval = 4300;
    packet.m_nServicePort = servicePort;
    AdvertisementPacket::Bytes bytes;
    packet.Serialize(bytes);
    advertise.HandleAdvertisement(bytes, static_cast<int>(sizeof bytes), CInetAddr(kLoopback, 8100));
}

// A configuration service of this hub on 127.0.0.1, fetched as if this hub were another.
class ConfigFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        const uint16_t configPort = FreeUdpPort();
        ASSERT_NE(configPort, 0);
        m_pPorts = std::make_unique<CServicePortMap>(0, 4300, configPort);
        m_pConfigService = std::make_unique<CSendConfigSvc>(configPort);
        m_configService = CHostEndpoint(kLoopback, configPort);
        m_nStudioPort = FreeUdpPort();
        m_pPorts->GetService(OT_STUDIO, &m_studios, m_nStudioPort);
        m_pPorts->StartServices();
        m_pConfigService->SetOnFetched(
            [this](uint32_t hostId, uint32_t address, uint32_t lossId) {
                std::lock_guard hold(m_fetchesLock);
                EXPECT_EQ(address, kLoopback) << "where the fetch came from";
                m_fetches.push_back({hostId, lossId});
                if (m_pReceiver != nullptr)
                    m_pReceiver->OnConfigurationFetched(kPeer, address, lossId);
            },
            [this](uint32_t, uint32_t lossId) {
                std::lock_guard hold(m_fetchesLock);
                m_lossesAsked.push_back(lossId);
                return m_pReceiver != nullptr && m_pReceiver->IsLossTaken(kPeer, lossId);
            });
        m_pConfigService->Start();
        CObjDirWriteLock directory;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(directory->RegisterObj(MakeObject(OT_STUDIO), 0));
    }
    void TearDown() override {
        m_pConfigService.reset();
        m_pPorts.reset();
        SetAudioHostDiedHandler(nullptr);
        SetHostIdOfThisHub(1);
    }

    FakeProxyHelper m_studios;
    std::unique_ptr<CServicePortMap> m_pPorts;
    std::unique_ptr<CSendConfigSvc> m_pConfigService;
    CHostEndpoint m_configService;
    uint16_t m_nStudioPort = 0;
    // Who fetched the configuration, and the loss it told of, taken (0: none); and the loss of
    // every request that told of one, as the service asked whether it was taken.
    std::mutex m_fetchesLock;
    std::vector<std::pair<uint32_t, uint32_t>> m_fetches;  // guarded by m_fetchesLock
    std::vector<uint32_t> m_lossesAsked;                   // guarded by m_fetchesLock
    // When set, the receiver of this hub that hears of the fetches, to which the asking hub is the
    // peer; guarded by m_fetchesLock.
    CAdvertise* m_pReceiver = nullptr;
};

TEST_F(ConfigFetchTest, TheFetchedRecordGivesAProxyForEveryPublishedObject) {
    CRemoteUpdater updater(nullptr);
    ASSERT_TRUE(updater.UpdateHost(kPeer, m_configService));
    CObjDirReadLock directory;
    EXPECT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 2);
    EXPECT_TRUE(directory->FindObject(kPeer, OT_STUDIO, 1).IsValid());
    EXPECT_TRUE(directory->FindObject(kPeer, OT_STUDIO, 2).IsValid());
    const CHostEndpoint* studios = directory->GetAddress(kPeer, OT_STUDIO);
    ASSERT_NE(studios, nullptr);
    EXPECT_EQ(*studios, CHostEndpoint(kLoopback, m_nStudioPort));
    const char* name = GetLocalComputerName();
    EXPECT_STREQ(static_cast<const char*>(directory->GetHostName(kPeer)), name != nullptr ? name : "");
}

// The peer, whose advertisements came from 127.0.0.1, fetches this hub's configuration (through
// the relay) after it took this hub for dead, and its acceptance of the answer is lost: this hub's
// answer is given up, and the peer's word that came with it is not taken. The peer says the word
// again at its next fetches, with the number of the one loss, until an answer names that loss as
// taken, and the word lets the peer go on this hub once. The peer's side is the updater of a
// receiver of its own, which fetches again at the next advertisement (VerSeq 0) while a word is
// not known to be taken; this hub's side is a receiver that heard the peer.
TEST_F(ConfigFetchTest, AWordOfLossWhoseAcceptanceIsLostIsSaidAgainAndTakenOnce) {
    constexpr uint32_t kThisHub = 0x0A4F0003;  // the peer's name for this hub
    SetAudioHostDiedHandler(RecordAudioHostDied);
    std::atomic<bool> loseAcceptance{false};
    const testing_support::UdpRelay relay(
        m_configService.GetPort(), {},
        [&loseAcceptance](std::vector<uint8_t>& datagram) {
            // The peer's acceptance of an answer becomes one of a datagram never sent: it is lost.
            if (datagram.size() == kRudpAckSize && datagram[rudp_offset::kKind] == kRudpAckAccepted &&
                loseAcceptance.exchange(false))
                datagram[rudp_offset::kTransactionId] ^= 0xFF;
        },
        testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    const CHostEndpoint thisHub(kLoopback, relay.Port());
    CAdvertise receiver(0, 4300);
    HearPeer(receiver, relay.Port(), 1);
    receiver.SetVerSeq(kPeer, 5);
    CAdvertise peerReceiver(0, 4300);
    CRemoteUpdater& peer = peerReceiver.GetUpdater();
    {
        std::lock_guard hold(m_fetchesLock);
        m_pReceiver = &receiver;
    }
    // The peer's fetch at an advertisement of this hub; whether it will fetch again at the next.
    const auto fetch = [&] {
        peerReceiver.SetVerSeq(kThisHub, 5);
        EXPECT_TRUE(peer.UpdateHost(kThisHub, thisHub));
        EXPECT_TRUE(testing_support::BecomesTrue([] { return RudpGetReplySender()->GetHeld() == 0; }));
        return peerReceiver.GetVerSeq(kThisHub) == 0;
    };
    // Let-gos of the peer on this hub.
    const auto peerLetGo = [] {
        std::lock_guard hold(g_audioLock);
        return std::count(g_audioHostsDied.begin(), g_audioHostsDied.end(), kPeer);
    };

    EXPECT_FALSE(fetch()) << "the peer learns this hub";
    peer.KillHost(kThisHub, HostGone::Silent);
    loseAcceptance = true;
    EXPECT_TRUE(fetch()) << "the word's answer was not known to be taken";
    EXPECT_EQ(peerLetGo(), 0) << "let go on an answer whose acceptance was lost";
    EXPECT_TRUE(fetch()) << "the answer came before the word was taken";
    EXPECT_TRUE(testing_support::BecomesTrue([&] { return peerLetGo() == 1; })) << "the word said again is taken";
    EXPECT_FALSE(fetch()) << "the answer names the loss taken";
    EXPECT_FALSE(fetch());
    peer.KillHost(kThisHub, HostGone::Restarted);
    EXPECT_FALSE(fetch());
    EXPECT_EQ(peerLetGo(), 1) << "one loss lets go once";
    std::lock_guard hold(m_fetchesLock);
    m_pReceiver = nullptr;
    ASSERT_EQ(m_lossesAsked.size(), 3u) << "the word said at three fetches";
    EXPECT_NE(m_lossesAsked[0], 0u);
    EXPECT_EQ(m_lossesAsked, std::vector<uint32_t>(3, m_lossesAsked[0])) << "of one loss";
    const std::vector<std::pair<uint32_t, uint32_t>> told{
        {kOwnHost, 0}, {kOwnHost, m_lossesAsked[0]}, {kOwnHost, 0}, {kOwnHost, 0}, {kOwnHost, 0}};
    EXPECT_EQ(m_fetches, told) << "each fetch told once, the word on its acceptance, none on an acceptance lost";
}

// A host that advertised and was let go as silent before it ever answered held nothing of this
// hub's, so nothing is owed it: its fetches carry no word of loss, and however many such hosts
// (made up by a stranger, perhaps) are let go, the updater keeps no loss for them.
TEST_F(ConfigFetchTest, AHostLetGoBeforeItEverAnsweredIsToldOfNoLoss) {
    constexpr uint32_t kThisHub = 0x0A4F0003;  // the peer's name for this hub
    const CHostEndpoint thisHub(kLoopback, m_configService.GetPort());
    CAdvertise receiver(0, 4300);
    HearPeer(receiver, m_configService.GetPort(), 1);
    receiver.SetVerSeq(kPeer, 5);
    CAdvertise peerReceiver(0, 4300);
    CRemoteUpdater& peer = peerReceiver.GetUpdater();
    {
        std::lock_guard hold(m_fetchesLock);
        m_pReceiver = &receiver;
    }
    peer.KillHost(kThisHub, HostGone::Silent);
    peerReceiver.SetVerSeq(kThisHub, 5);
    EXPECT_TRUE(peer.UpdateHost(kThisHub, thisHub));
    EXPECT_TRUE(testing_support::BecomesTrue([] { return RudpGetReplySender()->GetHeld() == 0; }));
    EXPECT_NE(peerReceiver.GetVerSeq(kThisHub), 0u) << "nothing is owed, so nothing is asked again";
    std::lock_guard hold(m_fetchesLock);
    m_pReceiver = nullptr;
    EXPECT_TRUE(m_lossesAsked.empty()) << "no word of loss said";
    const std::vector<std::pair<uint32_t, uint32_t>> told{{kOwnHost, 0}};
    EXPECT_EQ(m_fetches, told);
}

// Updates waiting for a lane (none runs here): a hub announced from an address of its own keeps
// its place however many made-up hosts announced from one other address come after it, while
// hosts announced each from an address of its own give way oldest first.
TEST(RemoteUpdaterPendingTest, TheAddressThatHoldsMostOfTheWaitingHostsGivesWay) {
    constexpr uint32_t kStrangerAddress = 0x7F000002;
    constexpr uint32_t kFirstForged = 0x0B000000;
    CRemoteUpdater updater(nullptr);
    ASSERT_TRUE(updater.PostUpdate(kPeer, kPeerConfigService));
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(updater.PostUpdate(kFirstForged + i, CHostEndpoint(kStrangerAddress, 7001)));
    EXPECT_TRUE(updater.IsUpdating(kPeer)) << "announced from an address of its own";
    EXPECT_EQ(updater.GetPendingCount(), CRemoteUpdater::kMaxUnconfirmed);
    EXPECT_EQ(updater.GetDroppedCount(), 1000 + 1 - CRemoteUpdater::kMaxUnconfirmed);
    for (uint32_t i = 0; i < CRemoteUpdater::kMaxUnconfirmed; ++i)
        ASSERT_TRUE(updater.PostUpdate(kFirstForged + 2000 + i, CHostEndpoint(kStrangerAddress + 1 + i, 7001)));
    EXPECT_FALSE(updater.IsUpdating(kPeer)) << "one each: the oldest gives way";
}

// Advertisements of thousands of made-up hosts that never answer, from another machine, do not
// keep a real new hub waiting: the updater holds a bounded number of them, fetches the newest
// first, and fetches a hub at another address at once while they hold a lane each.
TEST_F(ConfigFetchTest, ARealHubIsFetchedAtOnceBesideAFloodOfHubsThatNeverAnswer) {
    constexpr uint32_t kForged = 2000;
    constexpr uint32_t kStrangerAddress = 0x7F000002;
    const test_objects::SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    CRemoteUpdater updater(nullptr);
    updater.Start();
    for (uint32_t i = 0; i < kForged; ++i)
        ASSERT_TRUE(updater.PostUpdate(0x0B000000 + i, CHostEndpoint(kStrangerAddress, silent.Port())));
    // Besides those waiting, the updater may be fetching one.
    EXPECT_LE(updater.GetPendingCount(), CRemoteUpdater::kMaxUnconfirmed);
    EXPECT_GE(updater.GetDroppedCount(), kForged - CRemoteUpdater::kMaxUnconfirmed - 1);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(updater.PostUpdate(kPeer, m_configService));
    ASSERT_TRUE(updater.WaitUntilUpdated(kPeer, 10000));
    {
        CObjDirReadLock directory;
        ASSERT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 2);
    }
    // Its own exchange alone, sooner than the silent hosts' fetch under way (the client's time-out)
    // could end: that fetch holds it up not at all. Half the time-out leaves room for a sanitized
    // build on busy cores.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(CRemoteUpdater::kRequestTimeoutMs / 2));
    EXPECT_TRUE(updater.IsUpdating(0x0B000000 + kForged - 1)) << "the silent hosts are still fetched, one at a time";
    updater.Shutdown();
}

// A hub heard of for the first time whose configuration service takes half a second to answer
// is learned by its first fetch: a first contact has the client's default tries and time-out.
TEST_F(ConfigFetchTest, AHubThatAnswersInHalfASecondIsLearnedAtFirstContact) {
    std::atomic<bool> first{true};
    // The reply comes back through the relay: a reply counts only from where its request went.
    const testing_support::UdpRelay slow(
        m_configService.GetPort(), {},
        [&first](std::vector<uint8_t>&) {
            if (first.exchange(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
        },
        testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    CRemoteUpdater updater(nullptr);
    ASSERT_TRUE(updater.UpdateHost(kPeer, CHostEndpoint(kLoopback, slow.Port())));
    CObjDirReadLock directory;
    EXPECT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 2);
}

// A hub whose advertisement came but that this hub has not learned (here: no application pump
// passed the advertisement on) is learned by the updater when a service has a request from it,
// as long as the request came from the address its advertisements came from; the service waits
// for nothing. From any other address nothing is even asked for; a hub not heard yet may still
// advertise.
TEST_F(ConfigFetchTest, AHubWhoseRequestCameBeforeItWasKnownIsLearnedFromItsAdvertisedAddress) {
    // Announced through a relay: this hub's own configuration service address would be refused.
    const testing_support::UdpRelay relay(m_configService.GetPort(), {},
                                          testing_support::UdpRelay::ReplyPorts::ThroughRelay);
    CAdvertise advertise(0, 4300);
    HearPeer(advertise, relay.Port(), 1);
    // Nothing runs the updater's queue yet: what these would have asked for is still there.
    EXPECT_EQ(advertise.LearnHost(kPeer, kPeerAddress), UnknownSender::Refuse);
    EXPECT_EQ(advertise.LearnHost(0x0A4F00EE, kLoopback), UnknownSender::MayAdvertise);
    EXPECT_EQ(advertise.LearnHost(0, kLoopback), UnknownSender::Refuse);
    EXPECT_EQ(advertise.GetUpdater().GetPendingCount(), 0u) << "a request from another address teaches nothing";

    advertise.Start();
    EXPECT_EQ(advertise.LearnHost(kPeer, kLoopback), UnknownSender::BeingLearned);
    ASSERT_TRUE(advertise.GetUpdater().WaitUntilUpdated(kPeer, 10000));
    CObjDirReadLock directory;
    EXPECT_EQ(directory->CountObjects(kPeer, OT_STUDIO), 2);
    EXPECT_EQ(directory->CountObjects(0x0A4F00EE, OT_STUDIO), 0);
}

// A hub whose learning ended is not fetched again for its requests within its advertisement
// interval, however often it advertises meanwhile; after it, it is.
TEST_F(ConfigFetchTest, AHubWhoseLearningEndedIsNotLearnedAgainWithinItsInterval) {
    platform::FakeClock clock;
    const platform::ScopedClock useClock(clock);
    CAdvertise advertise(0, 1000);
    HearPeer(advertise, kPeerConfigService.GetPort(), 1);
    advertise.OnLearningEnded(kPeer);
    EXPECT_EQ(advertise.LearnHost(kPeer, kLoopback), UnknownSender::Refuse);
    for (uint32_t sequence = 2; sequence < 5; ++sequence) {
        clock.Advance(1000);
        HearPeer(advertise, kPeerConfigService.GetPort(), sequence);
        EXPECT_EQ(advertise.LearnHost(kPeer, kLoopback), UnknownSender::Refuse) << "after advertisement " << sequence;
    }
    EXPECT_EQ(advertise.GetUpdater().GetPendingCount(), 0u);
    clock.Advance(4300 - 3000);
    EXPECT_EQ(advertise.LearnHost(kPeer, kLoopback), UnknownSender::BeingLearned);
    EXPECT_EQ(advertise.GetUpdater().GetPendingCount(), 1u);
}

}  // namespace
