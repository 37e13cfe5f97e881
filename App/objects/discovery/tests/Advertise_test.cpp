// Tests of the advertisement receiver's judgement: which datagrams it takes, when a host has
// restarted, when its configuration is fetched, and when a silent host is declared down.
#include "objects/discovery/Advertise.h"

#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/AdvertiseSend.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/HubDiscovery.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/discovery/SendConfigSvc.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/AudioSystemLink.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "platform/Clock.h"
#include "testing/BoundedWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_objects::RecordingCallHandling;
using test_objects::TraceCapture;

constexpr uint32_t kOwnHost = 0x0A4E0001;
constexpr uint32_t kPeer = 0x0A4E0002;
constexpr uint32_t kPeerAddress = 0x0A4E0002;
constexpr uint16_t kPeerConfigPort = 7001;
constexpr uint32_t kInterval = 4300;
// The number of a loss the peer tells of.
constexpr uint32_t kFirstLoss = 0x5EED0001;

std::vector<uint32_t> g_gone;

void RecordGone(const CObjDirectoryBase&, uint32_t hostId, const char*, HostEvent event) {
    if (event == HostEvent::Gone)
        g_gone.push_back(hostId);
}

class AdvertiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CObjDirWriteLock directory;
        CGlobalObjDirectory::GetInstance()->AddHostCallback(RecordGone);
        g_gone.clear();
    }
    void TearDown() override {
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // Hands the receiver an advertisement of the host as the socket would.
    void Receive(uint32_t advSeq, uint32_t verSeq, uint32_t hostId = kPeer, uint32_t announcedInterval = kInterval,
                 uint32_t from = kPeerAddress, uint16_t servicePort = kPeerConfigPort) {
        AdvertisementPacket packet;
        packet.m_nAdvSeq = advSeq;
        packet.m_nVerSeq = verSeq;
        packet.m_nHostId = hostId;
        packet.m_nInterval = announcedInterval;
        packet.m_nServicePort = servicePort;
        AdvertisementPacket::Bytes bytes;
        packet.Serialize(bytes);
        m_advertise.HandleAdvertisement(bytes, static_cast<int>(sizeof bytes), CInetAddr(from, 8100));
    }

    RecordingCallHandling m_application;
    CGlobalObjDirectory* m_pDirectory = CGlobalObjDirectory::GetInstance();
    CAdvertise m_advertise{0, kInterval};
};

TEST_F(AdvertiseTest, DatagramsThatAreNoValidAdvertisementAreDroppedWithTheirLine) {
    TraceCapture trace({0, 1});
    AdvertisementPacket::Bytes bytes;
    AdvertisementPacket packet;
    packet.m_nHostId = kPeer;
    packet.m_nServicePort = kPeerConfigPort;
    packet.Serialize(bytes);
    const CInetAddr source(kPeerAddress, 8100);

    m_advertise.HandleAdvertisement(bytes, -1, source);
    EXPECT_EQ(trace.Count("CAdvertise::ReadAdvertisement: Read error!"), 1);
    m_advertise.HandleAdvertisement(bytes, 31, source);
    EXPECT_EQ(trace.Count("Wrong msg size! Probably software version mismatch. (host=A4E0002)"), 1);
    bytes[31] ^= 0xFF;
    m_advertise.HandleAdvertisement(bytes, 32, source);
    EXPECT_EQ(trace.Count("CAdvertise::ReadAdvertisement: Not valid! (host=A4E0002)"), 1);
    Receive(1, 5, kOwnHost);
    EXPECT_EQ(trace.Count("Ignore our own ads!"), 1);
    EXPECT_TRUE(m_application.TakeHostUpdates().empty());
}

struct RestartCase {
    uint32_t last;
    uint32_t received;
    bool restart;
};

// A restarted host is learned anew at its new run's first advertisement (its sequence 1), without
// waiting for its previous run to fall silent, however few advertisements that run sent.
TEST_F(AdvertiseTest, ASequenceThatRepeatsFallsBackByFourOrStartsAgainIsARestartLearnedAtOnce) {
    const RestartCase cases[] = {
        {57, 1, true},                // fell back far
        {9, 5, true},                 // by exactly four
        {8, 5, false},                // by three, to a sequence a new run has not reached: stored
        {4, 1, true},  {2, 1, true},  // a new run's first advertisement after a short run
        {6, 6, true},                 // the same sequence twice
        {6, 7, false},
    };
    for (const RestartCase& test : cases) {
        const uint32_t host = kPeer + test.last * 100 + test.received;
        Receive(test.last, 9, host);
        m_application.TakeHostUpdates();
        g_gone.clear();
        Receive(test.received, 9, host);
        const bool killed = g_gone.size() == 1 && g_gone[0] == host;
        EXPECT_EQ(killed, test.restart) << test.last << " -> " << test.received;
        // A restart's advertisement fetches the configuration of the new run at once; the next one
        // finds it asked for.
        EXPECT_EQ(m_application.TakeHostUpdates().size(), test.restart ? 1u : 0u)
            << test.last << " -> " << test.received;
        EXPECT_EQ(m_advertise.GetVerSeq(host), 9u) << test.last << " -> " << test.received;
        Receive(test.received + 1, 9, host);
        EXPECT_TRUE(m_application.TakeHostUpdates().empty()) << test.last << " -> " << test.received;
    }
}

TEST_F(AdvertiseTest, ANewConfigurationIsFetchedOnceThroughTheApplicationPump) {
    Receive(1, 9);
    std::vector<RecordingCallHandling::HostUpdate> updates = m_application.TakeHostUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].target, &m_advertise);
    EXPECT_EQ(updates[0].hostId, kPeer);
    EXPECT_EQ(updates[0].endpoint, CHostEndpoint(kPeerAddress, kPeerConfigPort));
    EXPECT_EQ(updates[0].version, 9u);
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 9u);

    Receive(2, 9);
    Receive(3, 9);
    EXPECT_TRUE(m_application.TakeHostUpdates().empty());
    Receive(4, 10);
    updates = m_application.TakeHostUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].version, 10u);
}

// A host is fetched (and so asked things) only once this hub has announced itself: one heard
// before this hub's first advertisement has left is fetched when it has.
TEST_F(AdvertiseTest, AHostHeardBeforeThisHubAnnouncedItselfIsFetchedOnceItHas) {
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, kPeerConfigPort);
    }
    CAdvertiseSend announcer(test_objects::FreeUdpPort(), kInterval, 0x7F000001);
    m_advertise.SetAnnouncer(&announcer);
    Receive(1, 9);
    EXPECT_TRUE(m_application.TakeHostUpdates().empty());
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 0u);

    m_advertise.OnAnnounced();
    std::vector<RecordingCallHandling::HostUpdate> updates = m_application.TakeHostUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].hostId, kPeer);
    EXPECT_EQ(updates[0].endpoint, CHostEndpoint(kPeerAddress, kPeerConfigPort));
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 9u);
    Receive(2, 9);
    Receive(1, 10, kPeer + 1);
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u) << "announced: a new host is fetched at once";
    m_advertise.SetAnnouncer(nullptr);
}

// A hub that asks this one something before this one has heard of it (it knew this hub's previous
// run) is answered with an advertisement at once, during the start delay too; its own
// advertisement, which answers ours, then has it fetched at once.
TEST_F(AdvertiseTest, AHubThatAsksBeforeItIsHeardIsAnsweredWithAnAdvertisementAtOnce) {
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, kPeerConfigPort);
    }
    InetSocket listener;
    ASSERT_EQ(listener.Create(false), 0);
    ASSERT_EQ(listener.Bind(0, nullptr), 0);
    CAdvertiseSend announcer(listener.GetLocalPort(), kInterval, 0x7F000001);
    announcer.SetOnFirstAdvertisement([this] { m_advertise.OnAnnounced(); });
    m_advertise.SetAnnouncer(&announcer);
    announcer.Start();
    EXPECT_EQ(m_advertise.LearnHost(kPeer, kPeerAddress), UnknownSender::MayAdvertise);
    // Untold, the first would leave a start delay and an interval after the start (4.4 s at least).
    EXPECT_GT(listener.WaitForRead(1000), 0) << "no advertisement left";
    EXPECT_TRUE(m_application.TakeHostUpdates().empty()) << "a hub not heard has nothing to fetch";

    Receive(1, 9);
    const std::vector<RecordingCallHandling::HostUpdate> updates = m_application.TakeHostUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].hostId, kPeer);
    announcer.Shutdown();
    m_advertise.SetAnnouncer(nullptr);
}

TEST_F(AdvertiseTest, WithoutAnApplicationNothingIsFetchedOrRemembered) {
    SetCallHandlingLink(nullptr);
    Receive(1, 9);
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 0u);
    SetCallHandlingLink(&m_application);
    Receive(2, 9);
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u);
}

TEST_F(AdvertiseTest, AnAdvertisementClearsTheMostlyDeadMark) {
    {
        CObjDirWriteLock directory;
        directory->SetHostMostlyDead(kPeer, true);
    }
    Receive(1, 9);
    EXPECT_EQ(m_application.TakeHostsHeardAgain(), std::vector<uint32_t>{kPeer})
        << "what was not sent to it is told again";
    Receive(2, 9);
    EXPECT_TRUE(m_application.TakeHostsHeardAgain().empty()) << "a host not marked was not missed";
    CObjDirReadLock directory;
    EXPECT_FALSE(directory->IsHostMostlyDead(kPeer));
}

TEST_F(AdvertiseTest, TheUpdatePostedBackIsHandedToTheUpdater) {
    CUpdateHostMsg message;
    message.SetUpdate(&m_advertise, kPeer, CHostEndpoint(kPeerAddress, kPeerConfigPort), 9);
    EXPECT_TRUE(m_advertise.Dispatch(&message));
    EXPECT_EQ(m_advertise.GetUpdater().GetPendingCount(), 1u);
}

TEST_F(AdvertiseTest, AHostIsDownAfterThreeOwnIntervalsAndHalfASecondOfSilence) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    ASSERT_EQ(m_advertise.GetSilenceLimit(), 13400u);
    // What the host announces as its own interval does not matter.
    Receive(1, 9, kPeer, 1000);
    clock.Advance(13400);
    m_advertise.CheckForDownedHosts();
    EXPECT_TRUE(g_gone.empty());
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 9u);

    clock.Advance(1);
    m_advertise.CheckForDownedHosts();
    ASSERT_EQ(g_gone, std::vector<uint32_t>{kPeer});
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 0u);
    // Declared once only; its next advertisement fetches it again.
    m_advertise.CheckForDownedHosts();
    EXPECT_EQ(g_gone.size(), 1u);
    m_application.TakeHostUpdates();
    Receive(2, 9);
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u);
}

struct StallCase {
    uint32_t sinceLastTurnMs;
    std::vector<uint32_t> gone;
};

// A hub back from a stall removes the hosts that have surely declared it down meanwhile (silent for
// longer than a host's limit and one more of its intervals, besides this receiver's last wait and
// its margin), as if they had gone down, and learns them anew from their next advertisement. The
// others' silence counts from the end of the stall.
TEST_F(AdvertiseTest, AHostThatSurelyTookThisHubForDownDuringAStallIsLearnedAnew) {
    constexpr uint32_t kQuick = kPeer + 1;  // announces 1000 ms: sure after 4800 + 4500 ms
    const StallCase cases[] = {
        {kInterval + 500, {}},  // no stall: a wait and its margin
        {9300, {}},
        {9301, {kQuick}},
        {22500, {kQuick}},
        {22501, {kPeer, kQuick}},  // 4300 ms: sure after 4800 + 17700 ms
    };
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    uint32_t sequence = 0;
    for (const StallCase& test : cases) {
        ++sequence;
        Receive(sequence, 9, kPeer);
        Receive(sequence, 9, kQuick, 1000, kPeerAddress + 1);
        m_application.TakeHostUpdates();
        g_gone.clear();
        m_advertise.ForgetHostsAfterStall(test.sinceLastTurnMs);
        std::sort(g_gone.begin(), g_gone.end());
        EXPECT_EQ(g_gone, test.gone) << test.sinceLastTurnMs << " ms";
        ++sequence;
        Receive(sequence, 9, kPeer);
        Receive(sequence, 9, kQuick, 1000, kPeerAddress + 1);
        EXPECT_EQ(m_application.TakeHostUpdates().size(), test.gone.size()) << "learned anew";
    }
    clock.Advance(m_advertise.GetSilenceLimit());
    m_advertise.ForgetHostsAfterStall(m_advertise.GetSilenceLimit());
    clock.Advance(1);
    g_gone.clear();
    m_advertise.CheckForDownedHosts();
    EXPECT_TRUE(g_gone.empty()) << "a silence measured during the stall is this hub's own";
}

// Back from a long stall, a host's word that it took this hub for dead may come before this hub's
// own stall check, which finds the same host silent: the host is let go once for the one loss,
// and its word of a later loss is taken.
TEST_F(AdvertiseTest, AHostLetGoOnItsWordBeforeTheStallCheckIsLetGoOnceAndItsWordOfALaterLossIsTaken) {
    Receive(1, 9);
    m_application.TakeHostUpdates();
    m_advertise.OnConfigurationFetched(kPeer, kPeerAddress, 0);
    m_advertise.OnConfigurationFetched(kPeer, kPeerAddress, kFirstLoss);
    ASSERT_EQ(g_gone, std::vector<uint32_t>{kPeer}) << "let go on its word";
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u) << "and learned anew";
    m_advertise.ForgetHostsAfterStall(m_advertise.GetSilenceLimit() + 3 * kInterval);
    EXPECT_EQ(g_gone.size(), 1u) << "let go once for one loss";
    Receive(2, 9);
    m_application.TakeHostUpdates();
    m_advertise.OnConfigurationFetched(kPeer, kPeerAddress, kFirstLoss + 1);
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u) << "its word of a later loss: let go and learned anew";
}

// The audio system, told that a host died, held up there until released: a let-go under way. The
// thread held may be one the test does not join (a service's): it has left before the object goes.
class HeldLetGo {
public:
    HeldLetGo() {
        s_pHeld = this;
        SetAudioHostDiedHandler(&Told);
    }
    ~HeldLetGo() {
        SetAudioHostDiedHandler(nullptr);
        {
            std::unique_lock hold(m_lock);
            m_bReleased = true;
            m_changed.notify_all();
            EXPECT_TRUE(m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_nInside == 0; }));
        }
        s_pHeld = nullptr;
    }
    HeldLetGo(const HeldLetGo&) = delete;
    HeldLetGo& operator=(const HeldLetGo&) = delete;

    // Waits (bounded) until the first host told of is held; whether it is.
    bool Holds() {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_bHolding; });
    }
    void Release() {
        std::lock_guard hold(m_lock);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    static void Told(uint32_t) {
        HeldLetGo& held = *s_pHeld;
        std::unique_lock hold(held.m_lock);
        ++held.m_nInside;
        held.m_bHolding = true;
        held.m_changed.notify_all();
        held.m_changed.wait(hold, [&held] { return held.m_bReleased; });
        --held.m_nInside;
        held.m_changed.notify_all();
    }

    static inline HeldLetGo* s_pHeld = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bHolding = false;   // guarded by m_lock
    bool m_bReleased = false;  // guarded by m_lock
    int m_nInside = 0;         // guarded by m_lock: threads in Told
};

std::vector<uint32_t> GoneSoFar() {
    CObjDirReadLock directory;
    return g_gone;
}

// Every let-go runs one at a time: while a host is let go on its word (the configuration
// service's thread), a silent host found by the receiver thread waits to be let go until that
// let-go is done.
TEST_F(AdvertiseTest, ASilentHostIsLetGoOnlyOnceALetGoUnderWayIsDone) {
    constexpr uint32_t kSilent = kPeer + 1;
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    Receive(1, 9, kSilent, kInterval, kPeerAddress + 1);
    clock.Advance(m_advertise.GetSilenceLimit() + 1);
    Receive(1, 9);
    m_advertise.OnConfigurationFetched(kPeer, kPeerAddress, 0);
    HeldLetGo held;
    std::thread onItsWord([this] { m_advertise.OnConfigurationFetched(kPeer, kPeerAddress, kFirstLoss); });
    ASSERT_TRUE(held.Holds());
    std::thread silence([this] { m_advertise.CheckForDownedHosts(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(GoneSoFar(), std::vector<uint32_t>{kPeer}) << "the silent host waits for the let-go under way";
    held.Release();
    onItsWord.join();
    silence.join();
    EXPECT_EQ(GoneSoFar(), (std::vector<uint32_t>{kPeer, kSilent}));
}

// This hub's discovery on 127.0.0.1, and a peer at 127.0.0.2 that it heard and that fetched its
// configuration. The peer is played byte by byte: its requests for the configuration, which may
// say that it took this hub for dead, and its acceptance of the answers.
class WordOfLossTest : public ::testing::Test {
protected:
    static constexpr uint32_t kLoopback = 0x7F000001;
    static constexpr uint32_t kPeerLoopback = 0x7F000002;
    // How the peer answers the tries of an answer: it accepts the first, or none (its acceptance
    // lost at every try).
    enum class Answer { Accept, Ignore };

    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        {
            CObjDirWriteLock directory;
            CGlobalObjDirectory::GetInstance()->AddHostCallback(RecordGone);
        }
        g_gone.clear();
        const uint16_t advertisePort = test_objects::FreeUdpPort();
        m_nConfigPort = test_objects::FreeUdpPort();
        ASSERT_NE(advertisePort, 0);
        ASSERT_NE(m_nConfigPort, 0);
        m_pDiscovery = std::make_unique<CHubDiscovery>(kLoopback);
        m_pDiscovery->Create(advertisePort, kInterval, m_nConfigPort);
        m_pDiscovery->Start();
        AdvertisementPacket packet;
        packet.m_nHostId = kPeer;
        packet.m_nAdvSeq = 1;
        packet.m_nVerSeq = 9;
        packet.m_nInterval = kInterval;
        packet.m_nServicePort = kPeerConfigPort;
        AdvertisementPacket::Bytes bytes;
        packet.Serialize(bytes);
        m_peer.Send(CInetAddr(kLoopback, advertisePort), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
        // Heard: a request of the peer from another address is refused.
        ASSERT_TRUE(testing_support::BecomesTrue(
            [this] { return m_pDiscovery->LearnHost(kPeer, kLoopback) == UnknownSender::Refuse; }));
        m_pDiscovery->GetAdvertise()->SetVerSeq(kPeer, 9);
        ASSERT_TRUE(Ask(0, Answer::Accept));
    }
    void TearDown() override {
        m_pDiscovery.reset();
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // The wire form of the peer's configuration request, telling of the loss (0: none).
    static std::vector<uint8_t> Request(uint32_t lossId) {
        CMessage request(16, 16);
        EXPECT_TRUE(request.SetIntByName(CRemoteUpdater::kAskerTag, static_cast<int32_t>(kPeer)));
        if (lossId != 0) {
            EXPECT_TRUE(request.SetIntByName(CRemoteUpdater::kLostTag, 1));
            EXPECT_TRUE(request.SetIntByName(CRemoteUpdater::kLossTag, static_cast<int32_t>(lossId)));
        }
        std::vector<uint8_t> bytes(request.GetWireSize());
        EXPECT_EQ(request.Serialize(bytes.data(), bytes.size()), bytes.size());
        return bytes;
    }
    static bool IsAnswer(const rudp_test::Packet& packet) {
        return packet.m_bytes.size() > kRudpHeaderSize && packet.m_bytes[rudp_offset::kKind] == kRudpKindReply;
    }
    static uint32_t CookieOf(const rudp_test::Packet& answer) {
        return platform::LoadBig32(answer.m_bytes.data() + rudp_offset::kSlotCookie);
    }
    static CRudpReplySender::Counts Replies() { return RudpGetReplySender()->GetCounts(); }
    // Every reply handed over is acknowledged or given up.
    static bool RepliesSettled() { return RudpGetReplySender()->GetHeld() == 0; }

    // The peer asks for the configuration (its cookie the request's transaction id), telling of
    // the loss (0: none), and answers the tries of the answer; whether the answer came, and, when
    // the peer accepts none, every try of it until it was given up. The answer's record is kept.
    bool Ask(uint32_t lossId, Answer answer) { return Await(Send(lossId), answer); }
    // The peer's request, telling of the loss; its transaction id.
    uint32_t Send(uint32_t lossId) {
        const uint32_t transaction = ++m_nTransaction;
        m_peer.Send(CInetAddr(kLoopback, m_nConfigPort),
                    rudp_test::Datagram(kRudpLevel, kRudpKindRequest, transaction, Request(lossId), m_peer.Port(), 1,
                                        transaction));
        return transaction;
    }
    // The answer of the request sent, as Ask (the answers of other requests are passed over).
    bool Await(uint32_t transaction, Answer answer) {
        uint32_t tries = 0;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < bound) {
            const rudp_test::Packet packet = m_peer.Receive(20);
            if (IsAnswer(packet) && CookieOf(packet) == transaction) {
                m_answer.RemoveAll();
                EXPECT_NE(
                    m_answer.Parse(packet.m_bytes.data() + kRudpHeaderSize, packet.m_bytes.size() - kRudpHeaderSize),
                    0u);
                if (answer == Answer::Accept) {
                    m_peer.Acknowledge(packet);
                    return true;
                }
                ++tries;
            }
            if (tries == kRudpDefaultTries && RepliesSettled())
                return true;
        }
        return false;
    }

    // The loss the answer names taken, 0 when none.
    uint32_t LossTakenInAnswer() const {
        return static_cast<uint32_t>(m_answer.GetIntByTagString(CRemoteUpdater::kLossTakenTag));
    }

    RecordingCallHandling m_application;
    rudp_test::RawPeer m_peer{kPeerLoopback};
    CTaggedRecord m_answer;  // the last answer's record
    uint16_t m_nConfigPort = 0;
    uint32_t m_nTransaction = 0;
    std::unique_ptr<CHubDiscovery> m_pDiscovery;
};

// Requests from the peer's address that say it took this hub for dead, sent by someone who cannot
// read what goes to that address: the answers go to the forger's own port, which nobody reads, or
// to the peer's endpoint, which refuses an answer it did not wait for. None lets the peer go; the
// peer's own word does.
TEST_F(WordOfLossTest, AWordOfLossForgedFromThePeersAddressLetsNothingGo) {
    constexpr uint32_t kForged = 20;
    rudp_test::RawPeer forger(kPeerLoopback);
    rudp_test::RawPeer peerEndpoint(kPeerLoopback);
    std::atomic<bool> stop{false};
    std::thread refusing([&] {
        while (!stop) {
            const rudp_test::Packet packet = peerEndpoint.Receive(20);
            if (IsAnswer(packet))
                peerEndpoint.Acknowledge(packet, kRudpAckRefused);
        }
    });
    const CRudpReplySender::Counts before = Replies();
    for (uint32_t i = 0; i < kForged; ++i) {
        const uint16_t replyPort = i % 2 == 0 ? forger.Port() : peerEndpoint.Port();
        forger.Send(CInetAddr(kLoopback, m_nConfigPort),
                    rudp_test::Datagram(kRudpLevel, kRudpKindRequest, i + 1, Request(kFirstLoss), replyPort, 1, i + 1));
    }
    const bool settled = testing_support::BecomesTrue(
        [&] { return Replies().sent >= before.sent + kForged && RepliesSettled(); });
    stop = true;
    refusing.join();
    ASSERT_TRUE(settled) << Replies().sent - before.sent << " of " << kForged << " forged requests answered";
    EXPECT_EQ(Replies().abandoned - before.abandoned, kForged) << "every answer to a forged request given up";
    EXPECT_TRUE(GoneSoFar().empty()) << "the peer let go on a forged word";

    ASSERT_TRUE(Ask(kFirstLoss, Answer::Accept));
    EXPECT_TRUE(testing_support::BecomesTrue([] { return GoneSoFar() == std::vector<uint32_t>{kPeer}; }));
}

// The peer's own word is taken on an answer it accepted: not on one whose acceptance was lost at
// every try, but on its next request, which still tells of the loss. The peer tells of it again
// until an answer names it taken: that lets nothing go again, however often it comes.
TEST_F(WordOfLossTest, ThePeersWordIsTakenOnceAndOnlyOnAnAnswerItAccepted) {
    ASSERT_TRUE(Ask(kFirstLoss, Answer::Ignore));
    EXPECT_TRUE(GoneSoFar().empty()) << "let go on an answer never accepted";
    EXPECT_EQ(LossTakenInAnswer(), 0u);
    ASSERT_TRUE(Ask(kFirstLoss, Answer::Accept));
    EXPECT_TRUE(testing_support::BecomesTrue([] { return GoneSoFar() == std::vector<uint32_t>{kPeer}; }));
    EXPECT_EQ(LossTakenInAnswer(), 0u) << "answered before the word was taken";
    for (const Answer answer : {Answer::Accept, Answer::Ignore, Answer::Accept}) {
        ASSERT_TRUE(Ask(kFirstLoss, answer));
        EXPECT_EQ(LossTakenInAnswer(), kFirstLoss);
    }
    ASSERT_TRUE(testing_support::BecomesTrue(RepliesSettled));
    EXPECT_EQ(GoneSoFar(), std::vector<uint32_t>{kPeer}) << "one loss lets go once";
}

// Two requests of the peer that tell of one loss, both answered before either answer is accepted
// (the peer asked again, or the network doubled its request): the loss lets go once.
TEST_F(WordOfLossTest, TwoWordsOfOneLossAcceptedTogetherLetGoOnce) {
    const uint32_t first = Send(kFirstLoss);
    const uint32_t second = Send(kFirstLoss);
    ASSERT_TRUE(Await(first, Answer::Accept));
    ASSERT_TRUE(Await(second, Answer::Accept));
    // The service reads the acceptances, and takes the words, before the next request.
    ASSERT_TRUE(Ask(0, Answer::Accept));
    EXPECT_EQ(GoneSoFar(), std::vector<uint32_t>{kPeer}) << "one loss lets go once";
}

// LearnHost never waits: a service thread asking about a hub it does not know is answered at once
// while the configuration service's thread lets a host go on its word.
TEST_F(WordOfLossTest, LearnHostIsAnsweredWhileAHostIsLetGoOnItsWord) {
    HeldLetGo held;
    ASSERT_TRUE(Ask(kFirstLoss, Answer::Accept));
    ASSERT_TRUE(held.Holds());
    auto asked = std::async(std::launch::async, [this] { return m_pDiscovery->LearnHost(kPeer + 1, kLoopback); });
    EXPECT_EQ(asked.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    held.Release();
    EXPECT_EQ(asked.get(), UnknownSender::MayAdvertise);
}

// An answer still awaiting the peer's acceptance when the discovery stops is given up after it,
// and lets nothing go then.
TEST_F(WordOfLossTest, AnAnswerPendingWhenTheDiscoveryStopsLetsNothingGo) {
    const CRudpReplySender::Counts before = Replies();
    const uint32_t transaction = ++m_nTransaction;
    m_peer.Send(CInetAddr(kLoopback, m_nConfigPort),
                rudp_test::Datagram(kRudpLevel, kRudpKindRequest, transaction, Request(kFirstLoss), m_peer.Port(), 1,
                                    transaction));
    rudp_test::Packet answer = m_peer.Receive();
    while (!answer.m_bytes.empty() && !IsAnswer(answer))
        answer = m_peer.Receive();
    ASSERT_TRUE(IsAnswer(answer));
    m_pDiscovery.reset();
    m_peer.Acknowledge(answer);
    ASSERT_TRUE(testing_support::BecomesTrue(RepliesSettled));
    EXPECT_EQ(Replies().abandoned - before.abandoned, 1u);
    EXPECT_TRUE(GoneSoFar().empty());
}

// How a hub stood still: which of its two threads were held up, and whether its sender
// advertised once (after the stall) before the receiver turned again.
struct HeldThreads {
    const char* what;
    bool senderHeld;
    bool senderFirst;
    std::vector<uint32_t> gone;
};

// Only a stall of the whole hub lets its hosts go: a receiver alone held up past the time that
// would, while the sender advertised on, was taken for dead by no host. The sender's longest gap
// counts, not its last: back from a stall of the process it may advertise before the receiver runs.
TEST_F(AdvertiseTest, OnlyAStallOfTheWholeHubLetsTheHostsThatTookItForDeadGo) {
    constexpr uint32_t kStall = 22501;  // sure for kPeer (see above)
    const HeldThreads cases[] = {
        {"the receiver alone", false, false, {}},
        {"the hub, its receiver turning first", true, false, {kPeer}},
        {"the hub, its sender advertising first", true, true, {kPeer}},
    };
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, kPeerConfigPort);
    }
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CAdvertiseSend announcer(test_objects::FreeUdpPort(), kInterval, 0x7F000001);
    announcer.SetOnFirstAdvertisement([this] { m_advertise.OnAnnounced(); });
    m_advertise.SetAnnouncer(&announcer);
    uint32_t sequence = 0;
    for (const HeldThreads& test : cases) {
        Receive(++sequence, 9);
        announcer.SendAdvertisement();
        m_advertise.ForgetHostsAfterStall(0);
        g_gone.clear();
        for (uint32_t held = 0; held < kStall; held += kInterval) {
            clock.Advance(std::min(kInterval, kStall - held));
            if (!test.senderHeld)
                announcer.SendAdvertisement();
        }
        if (test.senderFirst)
            announcer.SendAdvertisement();
        m_advertise.ForgetHostsAfterStall(kStall);
        EXPECT_EQ(g_gone, test.gone) << test.what;
    }
    m_advertise.SetAnnouncer(nullptr);
}

// Advertisements that name no hub, no service, or this hub's own service are refused before they
// change anything, each with its count and without an assertion.
TEST_F(AdvertiseTest, AdvertisementsNamingNoHubNoServiceOrThisHubAreRefused) {
    constexpr uint16_t kOwnConfigPort = 7301;
    constexpr uint32_t kLoopback = 0x7F000001;
    {
        CObjDirWriteLock directory;
        directory->RegisterService(OT_HOST_CONFIG_SERVICE, nullptr, kOwnConfigPort);
    }
    const struct {
        const char* name;
        uint32_t hostId;
        uint32_t from;
        uint16_t servicePort;
        AdvertRefusal reason;
    } cases[] = {
        {"host id 0", 0, kPeerAddress, kPeerConfigPort, AdvertRefusal::ReservedHostId},
        {"host id all ones", 0xFFFFFFFF, kPeerAddress, kPeerConfigPort, AdvertRefusal::ReservedHostId},
        {"service port 0", kPeer, kPeerAddress, 0, AdvertRefusal::NoServicePort},
        {"this hub's service", kPeer + 1, kLoopback, kOwnConfigPort, AdvertRefusal::OwnServiceAddress},
    };
    TraceCapture trace({0});
    for (const auto& c : cases) {
        const uint32_t before = m_advertise.GetRefusedCount(c.reason);
        Receive(1, 9, c.hostId, kInterval, c.from, c.servicePort);
        EXPECT_EQ(m_advertise.GetRefusedCount(c.reason), before + 1) << c.name;
        EXPECT_TRUE(m_application.TakeHostUpdates().empty()) << c.name;
        EXPECT_EQ(m_advertise.GetVerSeq(c.hostId), 0u) << c.name;
    }
    EXPECT_EQ(trace.Count("Assert failed!"), 0);
    EXPECT_EQ(m_advertise.GetTrackedHostCount(), 0u);
    // Another hub on this machine, at another port, is a hub like any other.
    Receive(1, 9, kPeer + 2, kInterval, kLoopback, kOwnConfigPort + 1);
    EXPECT_EQ(m_application.TakeHostUpdates().size(), 1u);
}

// A host id known at one address cannot be restarted or taken over from another; once the host
// has gone down by silence, the next advertisement is first contact again.
TEST_F(AdvertiseTest, AKnownHostIsIgnoredFromAnotherAddressUntilItHasGoneDown) {
    constexpr uint32_t kForger = 0x0A4E0063;
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    Receive(5, 9);
    ASSERT_EQ(m_application.TakeHostUpdates().size(), 1u);

    Receive(5, 9, kPeer, kInterval, kForger);   // the same sequence: a restart from the real address
    Receive(1, 10, kPeer, kInterval, kForger);  // a new configuration at the forger's service
    EXPECT_EQ(m_advertise.GetRefusedCount(AdvertRefusal::OtherAddress), 2u);
    EXPECT_TRUE(g_gone.empty()) << "the real hub was not restarted";
    EXPECT_TRUE(m_application.TakeHostUpdates().empty());
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 9u);
    Receive(6, 9);
    EXPECT_TRUE(g_gone.empty());

    clock.Advance(m_advertise.GetSilenceLimit() + 1);
    m_advertise.CheckForDownedHosts();
    ASSERT_EQ(g_gone, std::vector<uint32_t>{kPeer});
    EXPECT_EQ(m_advertise.GetTrackedHostCount(), 0u) << "every table forgets a host that went down";
    Receive(1, 10, kPeer, kInterval, kForger);
    const std::vector<RecordingCallHandling::HostUpdate> updates = m_application.TakeHostUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].endpoint, CHostEndpoint(kForger, kPeerConfigPort));
}

// A host whose configuration service never answers is forgotten in every table of the receiver,
// so that made-up host ids do not pile up.
TEST_F(AdvertiseTest, AHostThatNeverAnswersIsForgottenEverywhere) {
    const test_objects::SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    Receive(1, 9);
    ASSERT_EQ(m_application.TakeHostUpdates().size(), 1u);
    ASSERT_EQ(m_advertise.GetTrackedHostCount(), 1u);
    EXPECT_FALSE(m_advertise.GetUpdater().UpdateHost(kPeer, CHostEndpoint(0x7F000001, silent.Port())));
    EXPECT_EQ(m_advertise.GetVerSeq(kPeer), 0u);
    m_advertise.CheckForDownedHosts();
    EXPECT_EQ(m_advertise.GetTrackedHostCount(), 0u);
    EXPECT_TRUE(g_gone.empty()) << "a host never known is not announced as gone";
}

}  // namespace
