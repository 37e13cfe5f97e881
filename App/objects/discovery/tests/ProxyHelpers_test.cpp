// Tests of the proxy helpers: the proxies they make, which types they publish, and how objects are
// bound to this hub's line manager, its group and its studios on the application pump.
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/interfaces/PhoneLineProxyCounters.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "objects/net/HostEndpoint.h"
#include "objects/proxies/ProxyHelperAppDir.h"
#include "objects/proxies/ProxyHelperDirDevice.h"
#include "objects/proxies/ProxyHelperLM.h"
#include "objects/proxies/ProxyHelperPhoneLine.h"
#include "objects/proxies/ProxyHelperRemCon.h"
#include "objects/proxies/ProxyHelperStorageManager.h"
#include "objects/proxies/ProxyHelperStudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test_objects::CallLog;
using test_objects::FakeLineManager;
using test_objects::FakePhoneLine;
using test_objects::FakeStudio;
using test_objects::Lifetime;
using test_objects::MakeObject;
using test_objects::MakeStandIn;
using test_objects::RecordingCallHandling;
using test_objects::TraceCapture;

// SetUp gives this hub kOwnHost, so objects registered with host 0 belong to it, while kPeer marks
// another hub's objects.
constexpr uint32_t kOwnHost = 0x0A510001;
constexpr uint32_t kPeer = 0x0A510002;

// This counts the lives of every proxy the factories below make. The factories take no argument,
// so it is kept at namespace scope and shared by all tests.
Lifetime g_factoryProxies;

// These are the factories handed to the director, device and remote-connection helpers. The
// helpers make whatever these return.
HNetObj MakeFactoryProxy(uint32_t objectType) { return MakeObject(objectType, &g_factoryProxies); }
HNetObj MakeDirectorProxy() { return MakeFactoryProxy(OT_DIRECTOR); }
HNetObj MakeDeviceProxy() { return MakeFactoryProxy(OT_DIR_DEVICE); }
HNetObj MakeRemConProxy() { return MakeFactoryProxy(OT_REMOTE_CONN_MANAGER); }

struct HelperCase {
    const char* name;
    CProxyHelper* helper;
    uint32_t type;
    // This is what IsPublished answers for an empty handle.
    bool published;
    // The class of the proxies it makes; null when it makes none.
    const char* proxyClass;
};

// The line-manager, studio and storage helpers make their own proxy classes, while the other three
// return their factory's object. A fresh proxy holds one reference (the handle's) and index -1. A
// director helper built without a factory makes an invalid handle.
TEST(ProxyHelperTest, EachHelperMakesProxiesOfItsOwnTypeAndPublishesAsItsTypeIs) {
    CProxyHelperLM lineManagers;
    CProxyHelperStudio studios;
    CProxyHelperStorageManager storage;
    CProxyHelperAppDir directors(MakeDirectorProxy);
    CProxyHelperDirDevice devices(MakeDeviceProxy);
    CProxyHelperRemCon connections(MakeRemConProxy);
    CProxyHelperAppDir directorsWithoutFactory;
    const HelperCase cases[] = {
        {"line manager", &lineManagers, OT_LINE_MANAGER, true, "CLineManagerProxy"},
        {"studio", &studios, OT_STUDIO, true, "CStudioProxy"},
        {"storage manager", &storage, OT_STORAGE_MANAGER, true, "CStorageManagerProxy"},
        {"director", &directors, OT_DIRECTOR, false, "FakeNetObj"},
        {"director device", &devices, OT_DIR_DEVICE, false, "FakeNetObj"},
        {"remote connection manager", &connections, OT_REMOTE_CONN_MANAGER, true, "FakeNetObj"},
        {"director without its layer", &directorsWithoutFactory, OT_DIRECTOR, false, nullptr},
    };
    for (const HelperCase& test : cases) {
        EXPECT_EQ(test.helper->IsPublished(HNetObj()), test.published) << test.name;
        HNetObj proxy = test.helper->Create(test.type);
        if (test.proxyClass == nullptr) {
            EXPECT_FALSE(proxy.IsValid()) << test.name;
            continue;
        }
        ASSERT_TRUE(proxy.IsValid()) << test.name;
        EXPECT_TRUE(proxy.IsKindOf(test.proxyClass)) << test.name;
        EXPECT_EQ(proxy.GetType(), test.type) << test.name;
        EXPECT_EQ(proxy.GetBody()->GetRefCount(), 1) << test.name;
        EXPECT_EQ(proxy.GetIndex(), -1) << test.name;
    }
}

TEST(ProxyHelperTest, AWrongTypeIsAnAssertionButTheProxyIsStillTheHelpersOwn) {
    // TraceCapture counts the assertion trace. Create is expected to report the wrong type once
    // and still return a CStudioProxy.
    TraceCapture trace({});
    CProxyHelperStudio studios;
    HNetObj proxy = studios.Create(OT_LINE_MANAGER);
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
    EXPECT_TRUE(proxy.IsKindOf("CStudioProxy"));
}

TEST(ProxyHelperTest, DestroyDropsTheHelpersReferenceAndPhoneLinesCountIt) {
    CProxyHelperPhoneLine lines;
    const uint32_t created = GetPhoneLineProxiesCreated();
    const uint32_t released = GetPhoneLineProxiesReleased();
    HNetObj line = lines.Create(OT_PHONE_LINE);
    EXPECT_EQ(GetPhoneLineProxiesCreated(), created + 1);
    lines.Destroy(line);
    EXPECT_EQ(GetPhoneLineProxiesReleased(), released + 1);
    // After Destroy, only the local handle's own reference remains.
    EXPECT_EQ(line.GetBody()->GetRefCount(), 1);

    Lifetime lifetime;
    CProxyHelperAppDir directors;
    HNetObj director = MakeObject(OT_DIRECTOR, &lifetime);
    CNetObj* body = director.GetBody();
    // This extra reference keeps the body alive. The count stays at 2 after Destroy, so the
    // director helper drops no reference to an object it did not make. The two releases then
    // destroy it exactly once.
    body->AddRef();
    directors.Destroy(director);
    EXPECT_EQ(body->GetRefCount(), 2);
    director.Release();
    body->Release();
    EXPECT_EQ(lifetime.destructions, 1);
}

// A directory with every helper registered, the call-handling link installed and the helpers'
// bind messages delivered when the test says so.
class BindingTest : public ::testing::Test {
protected:
    // The host id is set before the directory exists. Each helper is registered for its type with
    // a port, which the record tests also use for the phone-line type.
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        CGlobalObjDirectory::GetInstance();
        CObjDirWriteLock directory;
        directory->RegisterService(OT_LINE_MANAGER, &m_lineManagers, 7002);
        directory->RegisterService(OT_STUDIO, &m_studios, 7003);
        directory->RegisterService(OT_PHONE_LINE, &m_lines, 7004);
    }
    void TearDown() override {
        // Binds still queued are delivered while the directory exists, before it is destroyed. The
        // host id is then put back to 1.
        m_application.DeliverBinds();
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // Host 0 registers the object as this hub's and leaves its host id as it is. Any other id is
    // stamped on the object first, making it another hub's.
    static HNetObj Register(const HNetObj& object, uint32_t hostId) {
        if (hostId != 0)
            object.SetHostId(hostId);
        CObjDirWriteLock directory;
        EXPECT_TRUE(directory->RegisterObj(object, hostId));
        return object;
    }
    static void Unregister(const HNetObj& object) {
        CObjDirWriteLock directory;
        EXPECT_TRUE(directory->UnregisterObj(object));
    }
    // Registers the hub's own line manager and makes it the one call handling knows.
    HNetObj RegisterHubLineManager() {
        HNetObj lineManager = MakeStandIn<FakeLineManager>(&m_log);
        // Call handling must know this object as the hub's line manager; binds are aimed at the
        // one it knows.
        m_application.SetLineManager(static_cast<FakeLineManager*>(lineManager.GetBody()));
        return Register(lineManager, 0);
    }

    CProxyHelperLM m_lineManagers;
    CProxyHelperStudio m_studios;
    CProxyHelperPhoneLine m_lines;
    CallLog m_log;
    test_objects::IdleLineManagerGroup m_group;
    RecordingCallHandling m_application;
};

TEST_F(BindingTest, BindsWaitForTheApplicationPumpAndArriveInPostingOrder) {
    const HNetObj lineManager = RegisterHubLineManager();
    // This delivers the line manager's own binds and clears the log, so only the studio's three
    // are compared.
    m_application.DeliverBinds();
    m_log.Take();
    const HNetObj studio = Register(MakeStandIn<FakeStudio>("one"), 0);
    Unregister(studio);
    Register(studio, 0);
    EXPECT_TRUE(m_log.Take().empty());
    // Register, unregister and register again each post one bind. None runs until the application
    // pump delivers them, and they are delivered in posting order.
    EXPECT_EQ(m_application.PendingBinds(), 3u);
    m_application.DeliverBinds();
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"BindStudio 3.1", "UnbindStudio 3.1", "BindStudio 3.1"}));
}

TEST_F(BindingTest, WithoutAnApplicationNothingIsPosted) {
    // With no call-handling link, registration posts nothing. The link is restored so TearDown's
    // DeliverBinds still works.
    SetCallHandlingLink(nullptr);
    Register(MakeStandIn<FakeStudio>("one"), 0);
    SetCallHandlingLink(&m_application);
    EXPECT_EQ(m_application.PendingBinds(), 0u);
}

TEST_F(BindingTest, AnotherMessageReachingTheDispatcherIsIgnored) {
    TraceCapture trace({});
    CUpdateHostMsg message;
    // A message the dispatcher does not know is reported as handled, after one assertion.
    EXPECT_TRUE(m_studios.Dispatch(&message));
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
}

TEST_F(BindingTest, AnotherHubsLineManagerIsBoundToTheGroupButGetsNoStudios) {
    m_application.SetGroup(&m_group);
    RegisterHubLineManager();
    Register(MakeStandIn<FakeStudio>("local"), 0);
    m_application.DeliverBinds();
    m_log.Take();

    CallLog remoteLog;
    Register(MakeStandIn<FakeLineManager>(&remoteLog, false), kPeer);
    m_application.DeliverBinds();
    // The remote line manager is bound to the group only. It gets no studio, and this hub's line
    // manager hears nothing of it.
    EXPECT_EQ(remoteLog.Take(), std::vector<std::string>{"Bind group"});
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(BindingTest, StudiosKnownBeforeTheLineManagerAreBoundWhenItComes) {
    Register(MakeStandIn<FakeStudio>("local"), 0);
    Register(MakeStandIn<FakeStudio>("remote"), kPeer);
    m_application.DeliverBinds();
    // With no line manager yet, neither studio is bound, this hub's or the peer's.
    EXPECT_TRUE(m_log.Take().empty());

    m_application.SetGroup(&m_group);
    const HNetObj lineManager = RegisterHubLineManager();
    m_application.DeliverBinds();
    std::vector<std::string> calls = m_log.Take();
    // The group is bound first. The two studios (both index 1, on different hosts) may come in
    // either order, so only they are sorted.
    std::sort(calls.begin() + 1, calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"Bind group", "BindStudio 3.1", "BindStudio 3.1"}));

    Unregister(lineManager);
    m_application.DeliverBinds();
    // Losing the line manager unbinds the group alone.
    EXPECT_EQ(m_log.Take(), std::vector<std::string>{"Unbind group"});
}

struct PublishCase {
    const char* name;
    bool lineManager;
    // 0: empty handle; 1: this hub's inside line; 2: this hub's outside line; 3: another hub's.
    int line;
    bool published;
};

TEST_F(BindingTest, PhoneLinesArePublishedWhileTheHubHasALineManagerButNeverInsideLines) {
    const PublishCase cases[] = {
        {"empty, no line manager", false, 0, false},
        {"empty, line manager", true, 0, true},
        {"inside line", true, 1, false},
        {"outside line", true, 2, true},
        {"outside line, no line manager", false, 2, false},
        {"remote line", true, 3, true},
    };
    // This line manager is never registered: publishing depends only on whether call handling
    // knows a line manager.
    FakeLineManager lineManager(nullptr);
    for (const PublishCase& test : cases) {
        m_application.SetLineManager(test.lineManager ? &lineManager : nullptr);
        HNetObj line;
        if (test.line == 1 || test.line == 2)
            line = MakeStandIn<FakePhoneLine>(test.line == 1);
        if (test.line == 3) {
            // A remote line is a real proxy from the helper, stamped with the peer's host id.
            line = m_lines.Create(OT_PHONE_LINE);
            line.SetHostId(kPeer);
        }
        EXPECT_EQ(m_lines.IsPublished(line), test.published) << test.name;
    }
    // This clears call handling's pointer to the stack object before it goes out of scope.
    m_application.SetLineManager(nullptr);
}

TEST_F(BindingTest, ALineThatGoesIsUnboundAndDroppedByEveryStudioOfThisHub) {
    RegisterHubLineManager();
    Register(MakeStandIn<FakeStudio>("one", &m_log), 0);
    Register(MakeStandIn<FakeStudio>("two", &m_log), 0);
    Register(MakeStandIn<FakeStudio>("far", &m_log), kPeer);
    const HNetObj line = Register(MakeStandIn<FakePhoneLine>(false), 0);
    m_application.DeliverBinds();
    std::vector<std::string> calls = m_log.Take();
    // The line is bound once, to this hub's line manager.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BindPhoneLine 4.1"), 1);

    Unregister(line);
    m_application.DeliverBinds();
    calls = m_log.Take();
    std::sort(calls.begin(), calls.end());
    // When the line goes, it is unbound, and each studio of this hub drops it. The peer's studio
    // "far" does not. The calls come in no fixed order, so they are sorted.
    EXPECT_EQ(calls, (std::vector<std::string>{"LMDropLine one 4.1", "LMDropLine two 4.1", "UnbindPhoneLine 4.1"}));
}

TEST_F(BindingTest, AHubWithoutLineManagerMakesNoLineProxiesFromAConfigurationButDoesForARequest) {
    HostConfig config;
    config.m_name = "hubB";
    config.m_types = {{OT_PHONE_LINE, 7004, {1, 2}}};
    CMessage record;
    ASSERT_TRUE(WriteHostConfig(config, record));
    // No line manager is registered, so applying the configuration makes no phone-line proxy for
    // the listed indexes.
    ASSERT_TRUE(CRemoteUpdater::ApplyConfig(kPeer, record, CHostEndpoint(kPeer, 7001)));
    CObjDirWriteLock directory;
    EXPECT_EQ(directory->CountObjects(kPeer, OT_PHONE_LINE), 0);
    // Resolving one index on request still makes its proxy, and the count then reads 1.
    const HNetObj resolved = directory->ResolveObject(kPeer, OT_PHONE_LINE, 2);
    EXPECT_TRUE(resolved.IsKindOf("CPhoneLineProxy"));
    EXPECT_EQ(directory->CountObjects(kPeer, OT_PHONE_LINE), 1);
}

}  // namespace
