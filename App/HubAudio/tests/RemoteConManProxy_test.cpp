// The remote connection manager's proxy against a far manager in this process, the far side's
// refusal of requests that name the wrong host or too little, and a span asked of this hub while
// its audio thread waits on the far hub that asks.
#include "AudioTestSupport.h"
#include "RemoteLegFixture.h"

#include "HubAudio/AudioSysThread.h"
#include "HubAudio/RemoteConManProxy.h"
#include "objects/proxies/tests/ProxyTestSupport.h"

namespace {

using audio_testing::TraceCapture;
using proxy_test::FarObject;
using proxy_test::kFarHost;
using proxy_test::kFarIndex;
using proxy_test::kLoopback;
using proxy_test::kOwnHost;

NodeAddress Address(uint32_t host, int32_t device, int32_t channel) {
    NodeAddress address;
    EXPECT_TRUE(address.Set(HostId(host), device, channel));
    return address;
}

CTaggedRecord Ends(std::vector<uint32_t> words) {
    CTaggedRecord record;
    EXPECT_TRUE(record.SetDwordArrayByTagString("ENDS", words.size(), words.data()));
    return record;
}

// A far remote connection manager served by this process, reached through a proxy.
class RemoteConManProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        m_ports = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_ports->GetService(OT_REMOTE_CONN_MANAGER, &m_helper, port);
        ASSERT_TRUE(m_ports->FindService(port)->IsListening());
        auto* far = new FarObject(OT_REMOTE_CONN_MANAGER);
        m_far = HNetObj(far);
        far->Release();
        {
            CObjDirWriteLock directory;
            m_far.SetIndex(kFarIndex);
            ASSERT_TRUE(directory->RegisterObj(m_far, 0));
            directory->SetAddress(kFarHost, OT_REMOTE_CONN_MANAGER, kLoopback, port);
        }
        // Replies come back through a service of their own.
        m_ports->GetService(OT_DIRECTOR, &m_helper, test_objects::FreeUdpPort());
        m_ports->StartServices();
        m_proxy = MakeRemoteConManProxy();
        m_proxy.SetHostId(kFarHost);
        m_proxy.SetIndex(kFarIndex);
    }
    void TearDown() override {
        m_proxy.Release();
        m_far.Release();
        m_ports.reset();
        SetHostIdOfThisHub(1);
    }

    RemoteConManBase& Proxy() { return static_cast<RemoteConManBase&>(*m_proxy.GetBody()); }
    FarObject& Far() { return static_cast<FarObject&>(*m_far.GetBody()); }
    // The requests served so far, once the one-way ones have arrived.
    std::vector<proxy_test::Served> Served(size_t count) {
        EXPECT_TRUE(Far().WaitForServed(count));
        return Far().TakeServed();
    }

    proxy_test::RealProxyHelper m_helper;
    std::unique_ptr<CServicePortMap> m_ports;
    HNetObj m_far;
    HNetObj m_proxy;
};

TEST_F(RemoteConManProxyTest, AllocSpanSendsTheRequesterAndBuildsBothEndsFromTheReply) {
    Far().SetReply(20000, Ends({4, 7, 2, 7}));
    Span span = Proxy().AllocSpan(kOwnHost);
    EXPECT_TRUE(span.m_near.Matches(HostId(kFarHost), 4, 7));
    EXPECT_TRUE(span.m_far.Matches(HostId(kOwnHost), 2, 7));
    EXPECT_NE(span.m_nReference, 0u);
    std::vector<proxy_test::Served> served = Served(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].id, 20000u);
    EXPECT_EQ(served[0].fields, "HSID:1=" + std::to_string(static_cast<int32_t>(kOwnHost)));
}

struct AllocFailure {
    const char* name;
    std::function<void(FarObject&)> arrange;
    const char* traceLine;
    // No reply came: the far hub may only be slow, and is asked again; any reply is its answer.
    bool unanswered = false;
};

class AllocFailureTest : public RemoteConManProxyTest, public ::testing::WithParamInterface<AllocFailure> {};

TEST_P(AllocFailureTest, GivesAnEmptySpan) {
    GetParam().arrange(Far());
    TraceCapture trace({0, 78});
    Span span = Proxy().AllocSpan(kOwnHost);
    EXPECT_EQ(span.m_nReference, 0u);
    EXPECT_FALSE(span.m_near.IsSet());
    EXPECT_FALSE(span.m_far.IsSet());
    EXPECT_EQ(span.m_bUnanswered, GetParam().unanswered);
    if (GetParam().traceLine[0] != '\0') {
        EXPECT_EQ(trace.Count(GetParam().traceLine), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocFailureTest,
                         ::testing::Values(AllocFailure{"NoReply", [](FarObject& far) { far.SetSilent(true); },
                                                        "RCM proxy: AllocSpan to 0a000002 failed on SendRequest", true},
                                           AllocFailure{"NoEnds", [](FarObject&) {},
                                                        "RCM proxy: AllocSpan to 0a000002 failed on GetDwordArray()"},
                                           AllocFailure{"ShortEnds",
                                                        [](FarObject& far) {
                                                            far.SetReply(20000, Ends({4, 7, 2}));
                                                        },
                                                        "RCM proxy: AllocSpan to 0a000002 failed on GetDwordArray()"},
                                           AllocFailure{"NoChannelFree",
                                                        [](FarObject& far) {
                                                            far.SetReply(20000, Ends({~0u, ~0u, ~0u, ~0u}));
                                                        },
                                                        ""},
                                           AllocFailure{"HalfAnEnd",
                                                        [](FarObject& far) {
                                                            far.SetReply(20000, Ends({4, 7, ~0u, ~0u}));
                                                        },
                                                        ""},
                                           AllocFailure{"ChannelsDiffer",
                                                        [](FarObject& far) {
                                                            far.SetReply(20000, Ends({4, 7, 2, 8}));
                                                        },
                                                        ""}),
                         [](const ::testing::TestParamInfo<AllocFailure>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RemoteConManProxyTest, ConnectByRefSendsBothReferencesAndReadsTheResult) {
    TraceCapture trace({0, 78});
    CTaggedRecord yes;
    yes.SetIntByName("RES_", 1);
    Far().SetReply(20001, yes);
    EXPECT_TRUE(Proxy().ConnectByRef(Address(kFarHost, 1, 0), Address(kFarHost, 4, 7)));
    EXPECT_EQ(trace.Count("RCM Proxy: ConnectBy ref sucessful"), 1);
    std::vector<proxy_test::Served> served = Served(1);
    ASSERT_EQ(served.size(), 1u);
    const std::string far = std::to_string(static_cast<int32_t>(kFarHost));
    EXPECT_EQ(served[0].fields, "RRFS:5=" + far + ",1,0," + far + ",4,7");

    Far().Reset();
    EXPECT_FALSE(Proxy().ConnectByRef(Address(kFarHost, 1, 0), Address(kFarHost, 4, 7)));
    EXPECT_EQ(trace.Count("RCM Proxy: ConnectBy ref failed"), 1);

    EXPECT_FALSE(Proxy().ConnectByRef(NodeAddress(), Address(kFarHost, 4, 7)));
    EXPECT_EQ(trace.Count("RCM Proxy: Reference passed is out of bounds"), 1);
    EXPECT_EQ(Far().Count(20001), 1);
}

// A connect the far hub does not answer (a restarted hub that does not know this one yet) is asked
// again by its caller: the proxy says it, but not as an error.
TEST_F(RemoteConManProxyTest, AnUnansweredConnectIsNoErrorLine) {
    Far().SetSilent(true);
    TraceCapture errors({0});
    TraceCapture proxy({78});
    EXPECT_FALSE(Proxy().ConnectByRef(Address(kFarHost, 1, 0), Address(kFarHost, 4, 7)));
    EXPECT_EQ(proxy.Count("RCM Proxy: ConnectByRef failed on SendRequest"), 1);
    EXPECT_EQ(errors.Count("RCM Proxy: ConnectByRef failed on SendRequest"), 0);
}

// A span that a far hub slow for a moment does not allocate (hubs started at once on a busy
// machine) is no error line either: the request's own line is one once the far hub stays
// unanswering.
TEST_F(RemoteConManProxyTest, AnUnansweredSpanAllocationIsNoErrorLine) {
    Far().SetSilent(true);
    TraceCapture errors({0});
    TraceCapture proxy({78});
    EXPECT_FALSE(Proxy().AllocSpan(kOwnHost).m_near.IsSet());
    EXPECT_EQ(proxy.Count("RCM proxy: AllocSpan to 0a000002 failed on SendRequest"), 1);
    EXPECT_EQ(errors.Count("failed"), 0);
}

TEST_F(RemoteConManProxyTest, DisconnectAndFreeAreOneWayAndSkipAnAddressWithoutDevice) {
    Proxy().DisconnectByRef(NodeAddress());
    Proxy().FreeSpan(NodeAddress());
    Proxy().DisconnectByRef(Address(kFarHost, 4, 7));
    Proxy().FreeSpan(Address(kFarHost, 4, 7));
    std::vector<proxy_test::Served> served = Served(2);
    ASSERT_EQ(served.size(), 2u);
    const std::string ref = "RRFT:5=" + std::to_string(static_cast<int32_t>(kFarHost)) + ",4,7";
    EXPECT_EQ(served[0].id, 20002u);
    EXPECT_EQ(served[0].fields, ref);
    EXPECT_FALSE(served[0].waits);
    EXPECT_EQ(served[1].id, 20003u);
    EXPECT_EQ(served[1].fields, ref);
}

// The far side: a span is allocated as its request arrives, the other requests are served on the
// audio thread, and each is refused when it lies or falls short.
class RemoteConManRequestTest : public audio_testing::AudioHubTest {
protected:
    static constexpr uint32_t kRequester = 0x0A000007;

    void SetUp() override {
        AudioHubTest::SetUp();
        ASSERT_EQ(OpenHub("devices 1\n"), 1);
        ASSERT_TRUE(GetVarix(0)->SetRemote(kRequester, 2));
    }

    static CMessage Request(int32_t id, uint32_t sender) {
        CMessage request(16, 16);
        request.SetId(static_cast<uint32_t>(id));
        request.SetIntByName("H_ID", static_cast<int32_t>(sender));
        return request;
    }
    void Serve(CMessage& request) { m_managers.GetRemoteConMan().HandleRequestOnAudioThread(request); }
    static void AddWords(CMessage& request, const char* tag, std::vector<uint32_t> words) {
        ASSERT_TRUE(request.SetDwordArrayByTagString(tag, words.size(), words.data()));
    }
};

TEST_F(RemoteConManRequestTest, ASpanIsAllocatedOnlyForTheHostThatAsks) {
    TraceCapture trace({0});
    CMessage lying = Request(20000, kRequester + 1);
    lying.SetIntByName("HSID", static_cast<int32_t>(kRequester));
    m_managers.GetRemoteConMan().Dispatch(lying);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_EQ(trace.Count("AllocSpan for host 0a000007 refused from host 0a000008"), 1);

    CMessage honest = Request(20000, kRequester);
    honest.SetIntByName("HSID", static_cast<int32_t>(kRequester));
    m_managers.GetRemoteConMan().Dispatch(honest);
    EXPECT_EQ(GetVarix(0)->GetChannelOwner(0), kRequester);
}

TEST_F(RemoteConManRequestTest, ShortOrForeignReferencesAreRefusedAndChangeNothing) {
    TraceCapture trace({0});
    CMessage shortConnect = Request(20001, kRequester);
    AddWords(shortConnect, "RRFS", {audio_testing::kOwnHost, 0, 0, audio_testing::kOwnHost, 0});
    Serve(shortConnect);
    EXPECT_EQ(trace.Count("ConnectByRef without its two addresses refused"), 1);

    CMessage foreign = Request(20001, kRequester);
    AddWords(foreign, "RRFS", {kRequester, 0, 0, audio_testing::kOwnHost, 0, 1});
    Serve(foreign);
    EXPECT_EQ(trace.Count("ConnectByRef names endpoints of another hub; refused"), 1);
    EXPECT_TRUE(UnitOf(0)->Crosspoints().empty());

    ASSERT_EQ(GetVarix(0)->AllocChan(kRequester), 0);
    CMessage otherOwner = Request(20003, kRequester + 1);
    AddWords(otherOwner, "RRFT", {audio_testing::kOwnHost, 0, 0});
    Serve(otherOwner);
    EXPECT_TRUE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_EQ(trace.Count("FreeSpan of dev 0, chan 0 refused from host 0a000008"), 1);

    CMessage outOfRange = Request(20003, kRequester);
    AddWords(outOfRange, "RRFT", {audio_testing::kOwnHost, 0, 30});
    Serve(outOfRange);
    EXPECT_EQ(trace.Count("request 20003 names no endpoint (dev 0, chan 30); refused"), 1);

    CMessage freed = Request(20003, kRequester);
    AddWords(freed, "RRFT", {audio_testing::kOwnHost, 0, 0});
    Serve(freed);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));

    CMessage unknown = Request(20009, kRequester);
    Serve(unknown);
    EXPECT_EQ(trace.Count("RemoteConMan::Dispatch: Error: Unknown message (20009)!"), 1);
}

// The far hub whose manager holds this hub's audio thread: it connects its end of a span only
// once the test lets it (or a bound has passed), as a far hub does whose audio thread is busy.
class HoldingFarManager final : public RemoteConManBase {
public:
    Span AllocSpan(uint32_t) override { return Span(); }
    bool ConnectByRef(NodeAddress, NodeAddress) override {
        std::unique_lock hold(m_mutex);
        m_bHolding = true;
        m_changed.notify_all();
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_bLetGo; });
    }
    void DisconnectByRef(NodeAddress) override {}
    void FreeSpan(NodeAddress) override {}
    void Dispatch(CMessage&) override {}

    // Waits (bounded) until a connect is held.
    bool AwaitHolding() {
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_bHolding; });
    }
    void LetGo() {
        std::lock_guard hold(m_mutex);
        m_bLetGo = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHolding = false;
    bool m_bLetGo = false;
};

// Two hubs' audio threads asking each other at once: this hub's audio thread joins a line to an
// endpoint of the far hub and waits for the far manager to connect its end, while the far hub asks
// this hub's manager, through its service, for a span on the cable between them (here this
// process's own proxy asks, so the span is for this hub's own id, over this hub's second device).
class SpanWhileTheAudioThreadWaitsTest : public audio_testing::TRemoteLegTest<HoldingFarManager> {
protected:
    SpanWhileTheAudioThreadWaitsTest() { m_devices = 2; }
    void SetUp() override {
        audio_testing::TRemoteLegTest<HoldingFarManager>::SetUp();
        ASSERT_TRUE(GetVarix(1)->SetRemote(kOwnHost, 2));
        m_ports = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        const uint16_t port = test_objects::FreeUdpPort();
        m_ports->GetService(OT_REMOTE_CONN_MANAGER, &m_helper, port);
        m_ports->GetService(OT_DIRECTOR, &m_helper, test_objects::FreeUdpPort());
        {
            CObjDirWriteLock directory;
            directory->SetAddress(kFarHost, OT_REMOTE_CONN_MANAGER, kLoopback, port);
        }
        m_ports->StartServices();
        m_proxy = MakeRemoteConManProxy();
        m_proxy.SetHostId(kFarHost);
        m_proxy.SetIndex(m_managers.GetRemoteConMan().GetIndex());
        AudioSysStart();
    }
    void TearDown() override {
        m_far.LetGo();
        AudioSysStop();
        m_proxy.Release();
        m_ports.reset();
        audio_testing::TRemoteLegTest<HoldingFarManager>::TearDown();
    }

    // The channels of the second device's cable that are used.
    std::vector<int32_t> UsedChannels() const {
        std::vector<int32_t> used;
        for (int32_t channel = 0; channel < QuorralCardHandler::kChannelCount; ++channel) {
            if (GetVarix(1)->IsChannelUsed(channel))
                used.push_back(channel);
        }
        return used;
    }

    proxy_test::RealProxyHelper m_helper;
    std::unique_ptr<CServicePortMap> m_ports;
    HNetObj m_proxy;
};

TEST_F(SpanWhileTheAudioThreadWaitsTest, TheFarHubsSpanIsAllocatedWhileThisHubsAudioThreadWaitsOnIt) {
    AudioSysConnect(&m_line, &m_farLine);
    ASSERT_TRUE(m_far.AwaitHolding()) << "the audio thread waits on the far hub";
    const Span span = static_cast<RemoteConManBase&>(*m_proxy.GetBody()).AllocSpan(kOwnHost);
    m_far.LetGo();
    AudioSysCall([] {});
    EXPECT_FALSE(span.m_bUnanswered) << "answered while this hub's audio thread waited";
    std::vector<int32_t> held;
    if (span.m_near.IsSet())
        held.push_back(span.m_near.GetChannel());
    EXPECT_EQ(UsedChannels(), held) << "the channel the asker holds, and none taken for an asker that had given up";
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(GetVarix(1)->GetChannelOwner(held[0]), kOwnHost);
    AudioSysCall([this] { m_line.Disconnect(); });
}

}  // namespace
