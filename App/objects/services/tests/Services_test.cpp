// Tests of the services within one process: a request through a service to an object of this
// hub and its reply, the sender check, unknown objects, the "mostly dead" mark, the client pool,
// and a service whose endpoint stays broken.
#include "foundation/OutsideInputLine.h"
#include "foundation/Trace.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/SvcClientMap.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/HostDiscovery.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "objects/services/SvcThread.h"
#include "testing/BoundedWait.h"
#include "testing/WatchedClock.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_objects::FakeNetObj;
using test_objects::FakeProxyHelper;
using test_objects::FreeUdpPort;
using test_objects::SilentPort;
using test_objects::TraceCapture;

constexpr uint32_t kOwnHost = 0x0A000001;
constexpr uint32_t kPeer = 0x0A000002;
constexpr uint32_t kLoopback = 0x7F000001;
const uint32_t kArgTag = MakeTag("ARG_");
const uint32_t kResultTag = MakeTag("RES_");

// Answers each request with "RES_" = "ARG_" + 1; the requester checks that the answer came.
void AnswerPlusOne(FakeNetObj& object, CMessage& request) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    reply.SetInt(kResultTag, request.GetInt(kArgTag) + 1);
    static_cast<void>(object.SendResult(reply));
}

// One request through the proxy with "ARG_" = argument: whether it was answered, the answer's
// "RES_" and how long the exchange took.
struct Answer {
    bool answered = false;
    int32_t result = 0;
    std::chrono::steady_clock::duration took{};
};
Answer Ask(const HNetObj& proxy, int32_t argument) {
    CMessage request(16, 16);
    request.SetId(2006);
    request.SetInt(kArgTag, argument);
    CMessage reply(16, 16);
    const auto started = std::chrono::steady_clock::now();
    Answer answer;
    answer.answered = proxy.GetBody()->SendRequest(request, &reply);
    answer.took = std::chrono::steady_clock::now() - started;
    answer.result = reply.GetInt(kResultTag);
    return answer;
}

// The wire form of a request of this hub to its studio 1, as a peer would send it.
std::vector<uint8_t> StudioRequestPayload() {
    CMessage record(16, 16);
    record.SetId(2006);
    record.SetInt(kArgTag, 1);
    record.SetInt(MakeTag("H_ID"), static_cast<int32_t>(kOwnHost));
    record.SetInt(MakeTag("OBJT"), static_cast<int32_t>(OT_STUDIO));
    record.SetInt(MakeTag("INDX"), 1);
    std::vector<uint8_t> payload(record.GetWireSize());
    EXPECT_EQ(record.Serialize(payload.data(), payload.size()), payload.size());
    return payload;
}

// A host discovery that keeps the hubs the services asked it to learn and, as told, refuses them,
// keeps them waiting, or learns them (as a hub whose advertisement came from the address).
class RecordingDiscovery final : public CHostDiscovery {
public:
    using Learned = std::pair<uint32_t, uint32_t>;  // host id, address
    enum class Mode { Refuses, KeepsWaiting, Learns };

    void Create(uint16_t, uint32_t, uint16_t) override {}
    void Start() override {}
    void Stop() override {}
    UnknownSender LearnHost(uint32_t hostId, uint32_t address) override {
        std::lock_guard hold(m_mutex);
        if (m_learned.empty() || m_learned.back() != Learned{hostId, address})
            m_learned.emplace_back(hostId, address);
        switch (m_mode) {
        case Mode::Refuses:
            return UnknownSender::Refuse;
        case Mode::KeepsWaiting:
            return UnknownSender::BeingLearned;
        case Mode::Learns:
            break;
        }
        CObjDirWriteLock directory;
        directory->SetHostName(hostId, "learned");
        directory->SetAddress(hostId, OT_STUDIO, address, 7003);
        return UnknownSender::BeingLearned;
    }
    void SetMode(Mode mode) {
        std::lock_guard hold(m_mutex);
        m_mode = mode;
    }
    std::vector<Learned> GetLearned() const {
        std::lock_guard hold(m_mutex);
        return m_learned;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Learned> m_learned;  // guarded by m_mutex; one entry for calls in a row about one hub
    Mode m_mode = Mode::Refuses;     // guarded by m_mutex
};

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        m_nPort = FreeUdpPort();
        ASSERT_NE(m_nPort, 0);
        auto discovery = std::make_unique<RecordingDiscovery>();
        m_pDiscovery = discovery.get();
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, FreeUdpPort(), std::move(discovery));
        m_pPorts->GetService(OT_STUDIO, &m_helper, m_nPort);
        ASSERT_TRUE(m_pPorts->FindService(m_nPort)->IsListening());
        m_pPorts->StartServices();

        auto* studio = new FakeNetObj(OT_STUDIO);
        studio->SetHandler(&AnswerPlusOne);
        m_studio = HNetObj(studio);
        studio->Release();
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_studio, 0));
    }
    void TearDown() override {
        m_studio.Release();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    // A proxy of the peer's studio at the index; the peer's studio service is this hub's.
    HNetObj PeerStudio(int32_t index, uint16_t port) {
        {
            CObjDirWriteLock directory;
            directory->SetAddress(kPeer, OT_STUDIO, kLoopback, port);
        }
        auto* proxy = new FakeNetObj(OT_STUDIO);
        proxy->SetHostId(kPeer);
        proxy->SetIndex(index);
        HNetObj handle(proxy);
        proxy->Release();
        return handle;
    }

    FakeNetObj& Studio() { return static_cast<FakeNetObj&>(*m_studio.GetBody()); }
    CService& Service() { return *m_pPorts->FindService(m_nPort); }

    uint16_t m_nPort = 0;
    FakeProxyHelper m_helper;
    RecordingDiscovery* m_pDiscovery = nullptr;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HNetObj m_studio;
};

TEST_F(ServicesTest, ARequestReachesTheObjectAndItsReplyComesBack) {
    const HNetObj proxy = PeerStudio(1, m_nPort);
    for (int32_t argument : {1, 41, -7}) {
        CMessage request(16, 16);
        request.SetId(2006);
        request.SetInt(kArgTag, argument);
        CMessage reply(16, 16);
        ASSERT_TRUE(proxy.GetBody()->SendRequest(request, &reply));
        EXPECT_EQ(reply.GetInt(kResultTag), argument + 1);
        EXPECT_EQ(request.GetInt(MakeTag("H_ID")), static_cast<int32_t>(kOwnHost));
        EXPECT_EQ(request.GetInt(MakeTag("OBJT")), static_cast<int32_t>(OT_STUDIO));
        EXPECT_EQ(request.GetInt(MakeTag("INDX")), 1);
    }
    EXPECT_EQ(Studio().GetDispatchCount(), 3);
    EXPECT_EQ(Service().GetRefusedCount(), 0u);
}

// A request of the peer hub to this hub's studio 1, as the peer's client sends it: whether it was
// answered, and its "RES_".
Answer AskAsPeer(uint16_t port, int32_t argument) {
    CRudpClient client("Newcomer", 1000);
    if (!client.Open(false, nullptr, 0))
        return {};
    CMessage request(16, 16);
    request.SetId(2006);
    request.SetInt(kArgTag, argument);
    request.SetInt(MakeTag("H_ID"), static_cast<int32_t>(kPeer));
    request.SetInt(MakeTag("OBJT"), OT_STUDIO);
    request.SetInt(MakeTag("INDX"), 1);
    CMessage reply(16, 16);
    Answer answer;
    answer.answered = client.Request(CHostEndpoint(kLoopback, port), &request, &reply, nullptr, 0);
    answer.result = reply.GetInt(kResultTag);
    return answer;
}

// A hub that advertised but is not learned yet (it started, or restarted, a moment ago) has its
// first request answered once it is learned, with no line of refusal; while it is learned its
// request waits aside and the service thread serves the next request at once.
TEST_F(ServicesTest, AHubNotYetLearnedIsAnsweredOnceLearnedAndHoldsUpNoOtherRequest) {
    TraceCapture trace({kTraceErrorModule, trace_modules::kService.number});
    m_pDiscovery->SetMode(RecordingDiscovery::Mode::KeepsWaiting);
    std::future<Answer> newcomer = std::async(std::launch::async, [this] { return AskAsPeer(m_nPort, 4); });
    ASSERT_TRUE(testing_support::BecomesTrue([this] { return Service().GetWaitingCount() == 1; }));

    const Answer other = Ask(PeerStudio(1, m_nPort), 41);
    EXPECT_TRUE(other.answered);
    EXPECT_EQ(other.result, 42);
    EXPECT_EQ(Service().GetWaitingCount(), 1u) << "the learning ended before the other request was served";

    m_pDiscovery->SetMode(RecordingDiscovery::Mode::Learns);
    const Answer answer = newcomer.get();
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.result, 5);
    EXPECT_EQ(m_pDiscovery->GetLearned(), (std::vector<RecordingDiscovery::Learned>{{kPeer, kLoopback}}));
    // The request leaves its waiting place once its answer has gone out.
    EXPECT_TRUE(testing_support::BecomesTrue([this] { return Service().GetWaitingCount() == 0; }));
    EXPECT_EQ(Service().GetRefusedCount(), 0u);
    EXPECT_EQ(trace.Count("unknown host"), 0);
}

// A hub whose learning does not end within its requester's wait for the reply has that request
// refused once, with the line of refusal, and the service waits for nothing more of it.
TEST_F(ServicesTest, ARequestWhoseHubIsNotLearnedWithinTheWaitIsRefused) {
    COutsideInputLine::ForgetAllSources();
    TraceCapture trace({kTraceErrorModule, trace_modules::kService.number});
    m_pDiscovery->SetMode(RecordingDiscovery::Mode::KeepsWaiting);
    EXPECT_FALSE(AskAsPeer(m_nPort, 4).answered);
    // A request is refused before it leaves the place where it waited.
    ASSERT_TRUE(testing_support::BecomesTrue([this] { return Service().GetWaitingCount() == 0; }));
    EXPECT_EQ(Service().GetRefusedCount(), 1u);
    EXPECT_EQ(Studio().GetDispatchCount(), 0);
    EXPECT_EQ(trace.Count("CService::HandleMessage: Request from unknown host 0xA000002 dropped!"), 1);
}

// A studio that, while serving a request, asks a phone line of the peer hub first: the reply to
// that nested request must reach it although the studio's own service thread is busy waiting.
// The phone-line service is opened first and the studio's last, so no service of the studio's
// hub is free to take in the reply in its stead.
TEST(NestedRequestTest, AHandlerGetsTheReplyToItsOwnRequestAtOnce) {
    SetHostIdOfThisHub(kOwnHost);
    const uint16_t phonePort = FreeUdpPort();
    const uint16_t studioPort = FreeUdpPort();
    ASSERT_NE(phonePort, 0);
    ASSERT_NE(studioPort, 0);
    auto ports = std::make_unique<CServicePortMap>(8100, 4300, FreeUdpPort());
    ports->GetService(OT_PHONE_LINE, nullptr, phonePort);
    ports->GetService(OT_STUDIO, nullptr, studioPort);
    ports->StartServices();
    {
        CObjDirWriteLock directory;
        directory->SetAddress(kPeer, OT_PHONE_LINE, kLoopback, phonePort);
        directory->SetAddress(kPeer, OT_STUDIO, kLoopback, studioPort);
    }
    // An object of this hub (registered below) or a proxy of the peer's object at the index.
    auto makeObject = [](uint32_t type, uint32_t peer, int32_t index) {
        auto* body = new FakeNetObj(type);
        if (peer != 0) {
            body->SetHostId(peer);
            body->SetIndex(index);
        }
        HNetObj handle(body);
        body->Release();
        return handle;
    };
    HNetObj line = makeObject(OT_PHONE_LINE, 0, 0);
    static_cast<FakeNetObj&>(*line.GetBody()).SetHandler(&AnswerPlusOne);
    const HNetObj peerLine = makeObject(OT_PHONE_LINE, kPeer, 1);
    HNetObj studio = makeObject(OT_STUDIO, 0, 0);
    std::atomic<bool> nestedAnswered{false};
    static_cast<FakeNetObj&>(*studio.GetBody()).SetHandler([&](FakeNetObj& object, CMessage& request) {
        CMessage question(16, 16);
        question.SetId(4000);
        question.SetInt(kArgTag, request.GetInt(kArgTag));
        CMessage answer(16, 16);
        nestedAnswered = peerLine.GetBody()->SendRequest(question, &answer);
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        reply.SetInt(kResultTag, nestedAnswered ? answer.GetInt(kResultTag) + 1 : -1);
        static_cast<void>(object.SendResult(reply));
    });
    {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(line, 0));
        ASSERT_TRUE(directory->RegisterObj(studio, 0));
    }
    const HNetObj peerStudio = makeObject(OT_STUDIO, kPeer, 1);

    const Answer answer = Ask(peerStudio, 40);
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(nestedAnswered);
    EXPECT_EQ(answer.result, 42);
    EXPECT_LT(answer.took, std::chrono::seconds(2)) << "the nested reply waited for a time-out";

    line.Release();
    studio.Release();
    ports.reset();
    SetHostIdOfThisHub(1);
}

// Datagrams that are no request (a record that does not parse, another record version) are
// counted and dropped at once: a flood of them does not hold up the requests behind it.
TEST_F(ServicesTest, DatagramsThatAreNoRequestCostTheServiceNoPause) {
    constexpr int kBad = 150;  // within what the socket buffers hold, so that none is lost
    rudp_test::RawPeer flooder;
    const CInetAddr service(kLoopback, m_nPort);
    for (int i = 0; i < kBad; ++i) {
        std::vector<uint8_t> bad = rudp_test::Datagram(3, kRudpKindUnacknowledged, 100 + i, {0xFF, 0xFF, 0xFF});
        if (i % 2 == 1)
            bad[2] = 0x7E;  // a record version nobody writes
        flooder.Send(service, bad);
    }
    const Answer answer = Ask(PeerStudio(1, m_nPort), 1);
    ASSERT_TRUE(answer.answered) << "bad datagrams read " << Service().GetBadRequestCount();
    // With a pause per bad datagram the request would wait 7.5 s.
    EXPECT_LT(answer.took, std::chrono::seconds(3));
    EXPECT_EQ(answer.result, 2);
    EXPECT_EQ(Service().GetBadRequestCount(), static_cast<uint32_t>(kBad));
}

// Requests whose reply port never acknowledges do not hold up the service: their replies go out
// a window at a time per destination, each sent again on its tries, and all of them are given up
// together after the last try, so a silent destination costs no more than its window.
TEST_F(ServicesTest, RepliesToADestinationThatNeverAcknowledgesDoNotHoldUpTheService) {
    constexpr int kIgnored = 30;
    constexpr size_t kWindow = CRudpReplySender::kWindowPerDestination;
    rudp_test::RawPeer asker;
    rudp_test::RawPeer deaf;  // takes the replies and never acknowledges them
    const std::vector<uint8_t> payload = StudioRequestPayload();
    for (int i = 0; i < kIgnored; ++i)
        asker.Send(CInetAddr(kLoopback, m_nPort),
                   rudp_test::Datagram(3, kRudpKindUnacknowledged, 500 + i, payload, deaf.Port(), 0, 1));

    const Answer answer = Ask(PeerStudio(1, m_nPort), 41);
    ASSERT_TRUE(answer.answered);
    EXPECT_LT(answer.took, std::chrono::seconds(1));
    EXPECT_EQ(answer.result, 42);

    // A full window goes out before the first of it is sent again: none waits for another.
    std::vector<uint32_t> order;
    for (rudp_test::Packet packet = deaf.Receive(1500); !packet.m_bytes.empty(); packet = deaf.Receive(1500))
        order.push_back(platform::LoadBig32(packet.m_bytes.data() + rudp_offset::kTransactionId));
    size_t beforeRepeat = 0;
    for (std::set<uint32_t> seen; beforeRepeat < order.size() && seen.insert(order[beforeRepeat]).second;)
        ++beforeRepeat;
    EXPECT_EQ(beforeRepeat, kWindow);
    const std::set<uint32_t> distinct(order.begin(), order.end());
    EXPECT_EQ(distinct.size(), kWindow) << "the replies waiting behind the window were dropped with it";
    EXPECT_LE(order.size(), kWindow * kRudpDefaultTries);
    EXPECT_EQ(Studio().GetDispatchCount(), kIgnored + 1);
}

// A service sends its reply itself, from its own port, and reads the reply's acknowledgement in
// its own receive loop: the reply sender takes it there and has nothing to send again.
TEST_F(ServicesTest, AReplyLeavesFromTheServicePortAndItsAcknowledgementIsTakenThere) {
    rudp_test::RawPeer asker;
    asker.Send(CInetAddr(kLoopback, m_nPort),
               rudp_test::Datagram(3, kRudpKindRequest, 77, StudioRequestPayload(), asker.Port(), 0, 1));
    rudp_test::Packet reply;
    for (rudp_test::Packet packet = asker.Receive(); !packet.m_bytes.empty(); packet = asker.Receive()) {
        if (packet.m_bytes.size() > kRudpHeaderSize) {
            reply = packet;
            break;
        }
    }
    ASSERT_GT(reply.m_bytes.size(), kRudpHeaderSize) << "no reply came";
    EXPECT_EQ(reply.m_bytes[rudp_offset::kKind], kRudpKindReply);
    EXPECT_EQ(reply.m_from.GetPort(), m_nPort);

    asker.Acknowledge(reply);
    EXPECT_TRUE(testing_support::BecomesTrue([] { return RudpGetReplySender()->GetCounts().acknowledged == 1; }));
    // The first try of a reply is 250 ms; an acknowledged one is not sent again.
    EXPECT_TRUE(asker.Receive(600).m_bytes.empty());
}

// The failed request is said once for the far host, then counted, however often it is asked again
// (at information level while the host may only be stalled).
TEST_F(ServicesTest, ARequestForAnUnknownObjectGetsNoReplyButLeavesTheHostAlive) {
    COutsideInputLine::ForgetAllSources();
    TraceCapture trace({0, 23, 38});
    const HNetObj proxy = PeerStudio(9, m_nPort);
    CMessage request(16, 16);
    CMessage reply(16, 16);
    EXPECT_FALSE(proxy.GetBody()->SendRequest(request, &reply));
    EXPECT_EQ(trace.Count("CService::HandleMessage: Object not found (local,3,9)!"), 1);
    EXPECT_FALSE(proxy.GetBody()->SendRequest(request, &reply));
    EXPECT_EQ(trace.Count("NetObj: SendRequest failed!"), 1);
    CObjDirReadLock directory;
    EXPECT_FALSE(directory->IsHostMostlyDead(kPeer)) << "the request itself was acknowledged";
}

TEST_F(ServicesTest, AnUnacknowledgedHostIsMostlyDeadUntilItsMarkIsCleared) {
    TraceCapture trace({0, 23});
    const SilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    const HNetObj proxy = PeerStudio(1, silent.Port());
    CMessage request(16, 16);
    EXPECT_FALSE(proxy.GetBody()->SendRequest(request, nullptr));
    EXPECT_EQ(trace.Count("NetObj: Mark host A000002 as mostly dead!"), 1);

    const auto started = std::chrono::steady_clock::now();
    CMessage reply(16, 16);
    EXPECT_FALSE(proxy.GetBody()->SendRequest(request, &reply));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)) << "refused without sending";
    EXPECT_EQ(trace.Count("Host 0xA000002 is mostly dead (or so we think)!"), 1);

    {
        CObjDirWriteLock directory;
        directory->SetHostMostlyDead(kPeer, false);
        directory->SetAddress(kPeer, OT_STUDIO, kLoopback, m_nPort);
    }
    // Once the mark is cleared requests go out again.
    EXPECT_TRUE(proxy.GetBody()->SendRequest(request, &reply));
    EXPECT_EQ(trace.Count("is mostly dead (or so we think)!"), 1);
}

TEST_F(ServicesTest, RequestsAreRefusedBeforeTheyAreSent) {
    TraceCapture trace({0});
    CMessage request(16, 16);
    EXPECT_FALSE(Studio().SendRequest(request, nullptr));
    EXPECT_EQ(trace.Count("Can't send requests to local host!"), 1);
    EXPECT_EQ(trace.Count("Assert failed!"), 1);

    HNetObj unregistered = PeerStudio(-1, m_nPort);
    EXPECT_FALSE(unregistered.GetBody()->SendRequest(request, nullptr));
    EXPECT_EQ(trace.Count("CNetObj::SendRequest: Invalid object!  Can't send!"), 1);

    auto* line = new FakeNetObj(OT_PHONE_LINE);
    line->SetHostId(kPeer);
    line->SetIndex(1);
    EXPECT_FALSE(line->SendRequest(request, nullptr));
    EXPECT_EQ(trace.Count("CNetObj::SendRequest: Missing destination address!"), 1);
    line->Release();
}

// Release builds do not track who holds the directory lock, so this test exists in debug builds only.
#ifndef NDEBUG
TEST_F(ServicesTest, RequestsWhileHoldingTheDirectoryLockAreRefusedInDebugBuilds) {
    TraceCapture trace({});
    const HNetObj proxy = PeerStudio(1, m_nPort);
    CMessage request(16, 16);
    CObjDirReadLock held;
    EXPECT_FALSE(proxy.GetBody()->SendRequest(request, nullptr));
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
    EXPECT_EQ(Studio().GetDispatchCount(), 0);
}
#endif

struct SenderCase {
    const char* name;
    uint32_t hostId;
    // The address the directory knows for the peer, 0 for a peer it does not know.
    uint32_t knownPeerAddress;
    bool accepted;
};

void PrintTo(const SenderCase& c, std::ostream* out) { *out << c.name; }

class ServiceSenderTest : public ServicesTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(ServiceSenderTest, OnlyKnownHubsFromTheirOwnAddressesAreServed) {
    const SenderCase& c = GetParam();
    if (c.knownPeerAddress != 0) {
        CObjDirWriteLock directory;
        directory->SetHostName(kPeer, "peer");
        directory->SetAddress(kPeer, OT_STUDIO, c.knownPeerAddress, 7003);
    }
    Studio().SetHandler(nullptr);
    CRudpClient client("Sender", 1000);
    ASSERT_TRUE(client.Open(false, nullptr, 0));
    CMessage request(16, 16);
    request.SetInt(MakeTag("H_ID"), static_cast<int32_t>(c.hostId));
    request.SetInt(MakeTag("OBJT"), OT_STUDIO);
    request.SetInt(MakeTag("INDX"), 1);
    ASSERT_TRUE(client.SendMessage(CHostEndpoint(kLoopback, m_nPort), &request, CRudpClient::kModeAcknowledged));
    ASSERT_TRUE(
        testing_support::BecomesTrue([&] { return Studio().GetDispatchCount() + Service().GetRefusedCount() > 0; }));
    EXPECT_EQ(Studio().GetDispatchCount(), c.accepted ? 1 : 0);
    EXPECT_EQ(Service().GetRefusedCount(), c.accepted ? 0u : 1u);
    // A refused sender is handed to the discovery to be learned, by the request's address.
    std::vector<RecordingDiscovery::Learned> learned;
    if (!c.accepted)
        learned.emplace_back(c.hostId, kLoopback);
    EXPECT_EQ(m_pDiscovery->GetLearned(), learned);
}

INSTANTIATE_TEST_SUITE_P(Senders, ServiceSenderTest,
                         ::testing::Values(SenderCase{"ThisHubFromItsOwnAddress", kOwnHost, 0, true},
                                           SenderCase{"UnknownHub", 0x0A0000EE, 0, false},
                                           SenderCase{"NoSender", 0, 0, false},
                                           SenderCase{"KnownHubFromAnotherAddress", kPeer, 0x0A000002, false},
                                           SenderCase{"KnownHubFromItsAddress", kPeer, kLoopback, true}),
                         [](const ::testing::TestParamInfo<SenderCase>& info) { return std::string(info.param.name); });

TEST(SvcClientMapTest, EndpointsAreMadeOnDemandAndTheLastReturnedIsReusedFirst) {
    SvcClientMap* pool = SvcClientMap::GetInstance();
    EXPECT_EQ(pool->GetSvcClient(-1), nullptr);
    CRudpClient* first = pool->GetSvcClient(OT_STUDIO);
    CRudpClient* second = pool->GetSvcClient(OT_PHONE_LINE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetStats().GetName(), "Cli1");
    EXPECT_STREQ(second->GetStats().GetName(), "Cli2");
    pool->ReturnSvcClient(first);
    pool->ReturnSvcClient(second);
    EXPECT_EQ(pool->GetSvcClient(OT_LINE_MANAGER), second);
    EXPECT_EQ(pool->GetSvcClient(OT_LINE_MANAGER), first);
    EXPECT_EQ(pool->GetCreatedCount(), 2u);
    pool->ReturnSvcClient(first);
    pool->ReturnSvcClient(second);
    SvcClientMap::Release();

    // The last user gone, a new pool starts counting again.
    SvcClientMap* fresh = SvcClientMap::GetInstance();
    CRudpClient* client = fresh->GetSvcClient(OT_STUDIO);
    ASSERT_NE(client, nullptr);
    EXPECT_STREQ(client->GetStats().GetName(), "Cli1");
    fresh->ReturnSvcClient(client);
    SvcClientMap::Release();
}

TEST(SvcClientMapTest, ABorrowedEndpointIsReturnedAndItsUseOfThePoolDroppedWhenTheBorrowEnds) {
    SvcClientMap* pool = SvcClientMap::GetInstance();
    const uint32_t createdBefore = pool->GetCreatedCount();
    CRudpClient* lent = nullptr;
    {
        const BorrowedSvcClient first(OT_STUDIO);
        const BorrowedSvcClient second(OT_PHONE_LINE);
        const BorrowedSvcClient refused(-1);
        lent = first.Get();
        ASSERT_NE(lent, nullptr);
        ASSERT_NE(second.Get(), nullptr);
        EXPECT_NE(second.Get(), lent);
        EXPECT_EQ(refused.Get(), nullptr);
    }
    EXPECT_EQ(pool->GetCreatedCount(), createdBefore + 2);
    // The first borrow ended last, so its endpoint is the next one lent.
    CRudpClient* again = pool->GetSvcClient(OT_STUDIO);
    EXPECT_EQ(again, lent);
    pool->ReturnSvcClient(again);
    SvcClientMap::Release();

    // No borrow kept the pool alive: the next one is new and counts from the start.
    SvcClientMap* fresh = SvcClientMap::GetInstance();
    EXPECT_EQ(fresh->GetCreatedCount(), 0u);
    SvcClientMap::Release();
}

TEST(ServicePortMapTest, ServicesAreNamedByPortAndTypeAndSharedByPort) {
    const uint16_t port = FreeUdpPort();
    ASSERT_NE(port, 0);
    FakeProxyHelper lines;
    FakeProxyHelper managers;
    CServicePortMap ports(8100, 4300, 7001);
    ports.GetService(OT_LINE_MANAGER, &managers, port);
    ports.GetService(OT_PHONE_LINE, &lines, port);
    CService* service = ports.FindService(port);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(std::string(service->GetName()), "Svc" + std::to_string(port) + ".2");
    CObjDirReadLock directory;
    EXPECT_EQ(directory->GetServicePort(OT_LINE_MANAGER), port);
    EXPECT_EQ(directory->GetServicePort(OT_PHONE_LINE), port);
    EXPECT_EQ(directory->GetServicePort(OT_HOST_CONFIG_SERVICE), 7001);
    EXPECT_EQ(directory->GetProxyHelper(OT_PHONE_LINE), &lines);
    EXPECT_STREQ(directory->GetHostName(0), GetLocalComputerName());
}

// A service thread that is handed nothing to do.
class IdleService final : public CSvcThread {
public:
    explicit IdleService(uint16_t port) : CSvcThread("IdleService", port) {}
    void HandleMessage(CMessage&) override {}
};

// A service whose port another socket holds retries its wait after each pause: however many
// pauses pass within a minute, it writes one error line.
TEST(SvcThreadTest, AnEndpointThatStaysBrokenIsOneErrorLineThenACount) {
    testing_support::WatchedClock clock;
    platform::ScopedClock installed(clock);
    TraceCapture trace({0});
    SilentPort taken;
    IdleService service(taken.Port());
    ASSERT_FALSE(service.IsListening());
    service.Start();
    for (uint64_t pause = 1; pause <= 20; ++pause) {
        ASSERT_TRUE(clock.AwaitWaiter());
        clock.Advance(50);
        ASSERT_TRUE(clock.AwaitWaitsEnded(pause));
    }
    // Told to stop while it pauses, it ends when the pause does.
    ASSERT_TRUE(clock.AwaitWaiter());
    service.Stop(0);
    clock.Advance(50);
    service.Shutdown();
    EXPECT_EQ(trace.Count("CSvcThread::Driver: WaitForMsg failed!"), 1);
}

}  // namespace
