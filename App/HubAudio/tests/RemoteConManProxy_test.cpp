// The remote connection manager's proxy against a far manager in this process, and the far
// side's refusal of requests that name the wrong host or too little.
#include "AudioTestSupport.h"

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
};

class AllocFailureTest : public RemoteConManProxyTest, public ::testing::WithParamInterface<AllocFailure> {};

TEST_P(AllocFailureTest, GivesAnEmptySpan) {
    GetParam().arrange(Far());
    TraceCapture trace({0, 78});
    Span span = Proxy().AllocSpan(kOwnHost);
    EXPECT_EQ(span.m_nReference, 0u);
    EXPECT_FALSE(span.m_near.IsSet());
    EXPECT_FALSE(span.m_far.IsSet());
    if (GetParam().traceLine[0] != '\0') {
        EXPECT_EQ(trace.Count(GetParam().traceLine), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocFailureTest,
                         ::testing::Values(AllocFailure{"NoReply", [](FarObject& far) { far.SetSilent(true); },
                                                        "RCM proxy: AllocSpan to 0a000002 failed on SendRequest"},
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

// The far side: requests are served on the audio thread and refused when they lie or fall short.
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
    Serve(lying);
    EXPECT_FALSE(GetVarix(0)->IsChannelUsed(0));
    EXPECT_EQ(trace.Count("AllocSpan for host 0a000007 refused from host 0a000008"), 1);

    CMessage honest = Request(20000, kRequester);
    honest.SetIntByName("HSID", static_cast<int32_t>(kRequester));
    Serve(honest);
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

}  // namespace
