// Tests of the global object directory: index assignment, hosts (and the addresses the transport
// is told of), proxies, callbacks, the change numbers and the lock.
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpHeardPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_objects::FakeProxyHelper;
using test_objects::Lifetime;
using test_objects::MakeObject;
using test_objects::TraceCapture;

// Set as this hub's host id in SetUp, so lookups under it fold to host 0.
constexpr uint32_t kOwnHost = 0x0A000001;
constexpr uint32_t kPeer = 0x0A000002;
constexpr uint16_t kStudioPort = 7003;

struct CallbackCall {
    uint32_t host;
    std::string text;
    HostEvent event;
};
// A plain function pointer cannot carry state, so the callback records into this global; SetUp
// clears it for each test.
std::vector<CallbackCall> g_callbacks;

void RecordHost(const CObjDirectoryBase&, uint32_t hostId, const char* text, HostEvent event) {
    g_callbacks.push_back({hostId, text, event});
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host id is set before the directory is created, so kOwnHost stands for this hub for
        // the whole test.
        SetHostIdOfThisHub(kOwnHost);
        CGlobalObjDirectory::GetInstance();
        g_callbacks.clear();
    }
    void TearDown() override {
        // Destroying the directory after each test gives the next test an empty one; the host id
        // is then reset to 1.
        CGlobalObjDirectory::DestroyInstance();
        SetHostIdOfThisHub(1);
    }

    // Most tests use the directory without a guard because only the test thread touches it; the
    // last test takes the guards.
    static CGlobalObjDirectory& Directory() { return *CGlobalObjDirectory::PeekInstance(); }

    // Registers a new object of the type under the host, with its index preset when given.
    static HNetObj Register(uint32_t hostId, uint32_t type, int32_t presetIndex = -1, Lifetime* lifetime = nullptr) {
        HNetObj object = MakeObject(type, lifetime);
        // A preset index is kept by the registration instead of being chosen by the directory.
        if (presetIndex >= 0)
            object.SetIndex(presetIndex);
        CObjDirWriteLock directory;
        // The test fails here if the registration is refused, and the object is still returned.
        EXPECT_TRUE(directory->RegisterObj(object, hostId));
        return object;
    }

    FakeProxyHelper m_studios;
};

TEST_F(DirectoryTest, IndexesCountUpAndStepOverTakenOnes) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    struct Step {
        int32_t preset;
        int32_t expected;
    };
    // Traced: two unpreset objects get 1 and 2; the preset 5 is kept; the next two fill 3 and 4;
    // the one after steps over 5 to 6, then 7. Seven objects are counted.
    const Step steps[] = {{-1, 1}, {-1, 2}, {5, 5}, {-1, 3}, {-1, 4}, {-1, 6}, {-1, 7}};
    for (const Step& step : steps) {
        const HNetObj object = Register(0, OT_STUDIO, step.preset);
        EXPECT_EQ(object.GetIndex(), step.expected) << "preset " << step.preset;
    }
    EXPECT_EQ(Directory().CountObjects(0, OT_STUDIO), 7);
}

TEST_F(DirectoryTest, ThisHubsOwnHostIdIsHostZero) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    const HNetObj object = Register(kOwnHost, OT_STUDIO);
    EXPECT_EQ(Directory().FindObject(0, OT_STUDIO, 1), object);
    // Lookups by this hub's own id find the same object as host 0.
    EXPECT_EQ(Directory().FindObject(kOwnHost, OT_STUDIO, 1), object);
    EXPECT_EQ(Directory().FindFirstObject(kOwnHost, OT_STUDIO), object);
    // Counting takes the host id as given.
    EXPECT_EQ(Directory().CountObjects(0, OT_STUDIO), 1);
    // The object is counted under 0 only, because counting does not translate kOwnHost.
    EXPECT_EQ(Directory().CountObjects(kOwnHost, OT_STUDIO), 0);
}

TEST_F(DirectoryTest, ALocalObjectWithoutItsServiceIsStillRegisteredAfterTheAssertion) {
    TraceCapture trace({});
    // No service is registered for OT_PHONE_LINE, so the registration asserts once but still files
    // the object.
    const HNetObj object = Register(0, OT_PHONE_LINE);
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
    EXPECT_EQ(Directory().FindObject(0, OT_PHONE_LINE, 1), object);
}

TEST_F(DirectoryTest, AnEmptyHandleIsRefusedAndChangesNothing) {
    TraceCapture trace({});
    const uint32_t changes = Directory().GetObjectChangeNumber();
    // Both calls are refused, each writes one assertion line, and the change number stays where it
    // was.
    EXPECT_FALSE(Directory().RegisterObj(HNetObj(), 0));
    EXPECT_FALSE(Directory().UnregisterObj(HNetObj()));
    EXPECT_EQ(Directory().GetObjectChangeNumber(), changes);
    EXPECT_EQ(trace.Count("Assert failed!"), 2);
}

TEST_F(DirectoryTest, TheConfigurationNumberCountsWhatThisHubPublishes) {
    FakeProxyHelper hidden(false);
    // Traced: the two services raise the number to 2, whatever the helper answers; this hub's name
    // raises it to 3, the peer's name does not; the local studio makes 4; the director registered
    // through `hidden` and the peer's studio leave it at 4; removing the studio makes 5.
    EXPECT_EQ(Directory().GetConfigNumber(), 0u);
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    Directory().RegisterService(OT_DIRECTOR, &hidden, 7007);
    EXPECT_EQ(Directory().GetConfigNumber(), 2u);
    Directory().SetHostName(0, "here");
    EXPECT_EQ(Directory().GetConfigNumber(), 3u);
    Directory().SetHostName(kPeer, "there");
    const HNetObj studio = Register(0, OT_STUDIO);
    EXPECT_EQ(Directory().GetConfigNumber(), 4u);
    Register(0, OT_DIRECTOR);
    Register(kPeer, OT_STUDIO);
    EXPECT_EQ(Directory().GetConfigNumber(), 4u);
    EXPECT_TRUE(Directory().UnregisterObj(studio));
    EXPECT_EQ(Directory().GetConfigNumber(), 5u);
    // Four object changes: the three registrations and the one removal. The host names do not
    // count.
    EXPECT_EQ(Directory().GetObjectChangeNumber(), 4u);

    EXPECT_EQ(CGlobalObjDirectory::NextChangeNumber(0), 1u);
    EXPECT_EQ(CGlobalObjDirectory::NextChangeNumber(41), 42u);
    // The number wraps past 0xFFFFFFFF to 1, so it is never 0 once changed.
    EXPECT_EQ(CGlobalObjDirectory::NextChangeNumber(0xFFFFFFFF), 1u);
}

TEST_F(DirectoryTest, ListenersHearOfRegistrationsAndRemovals) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    // Registering the same helper a second time does not make it hear each registration twice, as
    // the single Bind below shows.
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    const HNetObj object = Register(0, OT_STUDIO);
    EXPECT_TRUE(Directory().UnregisterObj(object));
    EXPECT_EQ(object.GetIndex(), 1) << "an unregistered object keeps its index";
    EXPECT_EQ(m_studios.TakeCalls(), (std::vector<std::string>{"Bind 3.1", "Unbind 3.1"}));

    // An object that is no longer filed does not take the one filed at its old index along.
    const HNetObj successor = Register(0, OT_STUDIO, 1);
    const uint32_t changes = Directory().GetObjectChangeNumber();
    // The stale handle is refused, the successor stays filed, and the change number does not move.
    EXPECT_FALSE(Directory().UnregisterObj(object));
    EXPECT_EQ(Directory().FindObject(0, OT_STUDIO, 1), successor);
    EXPECT_EQ(Directory().GetObjectChangeNumber(), changes);
    EXPECT_EQ(m_studios.TakeCalls(), (std::vector<std::string>{"Bind 3.1"})) << "nobody is told of a stale object";
}

TEST_F(DirectoryTest, ProxiesAreMadeByTheTypesHelper) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    m_studios.SetPublished(false);
    // With the helper answering not published, CreateProxy gives an empty handle.
    EXPECT_FALSE(Directory().CreateProxy(kPeer, OT_STUDIO, 4, false).IsValid());
    EXPECT_FALSE(Directory().ResolveObject(kPeer, OT_PHONE_LINE, 4).IsValid()) << "no helper for the type";

    // The first resolve makes the proxy through the helper, with the peer's host id and the
    // requested index.
    const HNetObj proxy = Directory().ResolveObject(kPeer, OT_STUDIO, 4);
    ASSERT_TRUE(proxy.IsValid());
    EXPECT_EQ(proxy.GetHost(), kPeer);
    EXPECT_EQ(proxy.GetIndex(), 4);
    EXPECT_EQ(Directory().ResolveObject(kPeer, OT_STUDIO, 4), proxy) << "found, not made again";
    EXPECT_EQ(m_studios.GetCreatedCount(), 1);

    // A new proxy at the same reference replaces the old one.
    m_studios.SetPublished(true);
    // Replacing the proxy unbinds the old one and binds the new one, as the recorded calls show.
    const HNetObj second = Directory().CreateProxy(kPeer, OT_STUDIO, 4, false);
    ASSERT_TRUE(second.IsValid());
    EXPECT_NE(second, proxy);
    EXPECT_EQ(Directory().FindObject(kPeer, OT_STUDIO, 4), second);
    EXPECT_EQ(m_studios.TakeCalls(), (std::vector<std::string>{"Bind 3.4", "Unbind 3.4", "Bind 3.4"}));
}

// A host that goes leaves nothing behind (hosts that come and go for ever cost no memory); the
// callbacks are told first, while its name is still known.
TEST_F(DirectoryTest, UnregisterHostDropsItsObjectsAndAllElseKeptOfIt) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    Directory().AddHostCallback(&RecordHost);
    Directory().SetHostName(kPeer, "alpha");
    // The address is what makes the transport count the peer as heard, which the check below
    // relies on.
    Directory().SetAddress(kPeer, OT_STUDIO, 0x0A000002, 7003);
    Directory().SetHostMostlyDead(kPeer, true);
    HNetObj first = Directory().ResolveObject(kPeer, OT_STUDIO, 1);
    HNetObj second = Directory().ResolveObject(kPeer, OT_STUDIO, 2);
    const HNetObj local = Register(0, OT_STUDIO);
    // Clears the calls made so far, so only the removal's calls are compared below.
    m_studios.TakeCalls();
    EXPECT_TRUE(RudpHeardPeers().IsHeard(0x0A000002)) << "the transport keeps a learned host's requests first";

    Directory().UnregisterHost(kPeer);

    EXPECT_FALSE(Directory().FindObject(kPeer, OT_STUDIO, 1).IsValid());
    EXPECT_EQ(Directory().CountObjects(kPeer, OT_STUDIO), 0);
    EXPECT_TRUE(Directory().GetHostName(kPeer).IsEmpty());
    // The proxies the test still holds lose their index once their host is gone.
    EXPECT_EQ(first.GetIndex(), -1);
    EXPECT_EQ(second.GetIndex(), -1);
    EXPECT_EQ(Directory().GetAddress(kPeer, OT_STUDIO), nullptr);
    EXPECT_FALSE(Directory().IsHostMostlyDead(kPeer));
    EXPECT_FALSE(RudpHeardPeers().IsHeard(0x0A000002));
    uint32_t host = 0;
    for (CObjDirEnum hosts = Directory().EnumHosts(); hosts.Next(host);)
        EXPECT_EQ(host, 0u) << "only this hub is left";
    EXPECT_EQ(Directory().FindObject(0, OT_STUDIO, 1), local);

    std::vector<std::string> calls = m_studios.TakeCalls();
    // Sorted, so the comparison does not depend on the order in which the two proxies are handled.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"Destroy 3.-1", "Destroy 3.-1", "Unbind 3.-1", "Unbind 3.-1"}));
    ASSERT_EQ(g_callbacks.size(), 1u);
    EXPECT_EQ(g_callbacks[0].host, kPeer);
    // Removing a host gives an empty change text, hence the bare parentheses.
    EXPECT_EQ(g_callbacks[0].text, "alpha ()");
    EXPECT_EQ(g_callbacks[0].event, HostEvent::Gone);

    // The test's handles are the last references; releasing them destroys both proxies.
    first.Release();
    second.Release();
    EXPECT_EQ(m_studios.Proxies().destructions, 2) << "the directory and the helper let go of the proxies";
}

TEST_F(DirectoryTest, UnregisterHostZeroOnlyRunsTheCallbacks) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    Directory().AddHostCallback(&RecordHost);
    Directory().SetHostName(0, "here");
    const HNetObj local = Register(0, OT_STUDIO);
    // For host 0 the object, its index and the name all survive; only the callback runs.
    Directory().UnregisterHost(0);
    EXPECT_EQ(Directory().FindObject(0, OT_STUDIO, 1), local);
    EXPECT_EQ(local.GetIndex(), 1);
    EXPECT_STREQ(Directory().GetHostName(0), "here");
    ASSERT_EQ(g_callbacks.size(), 1u);
    EXPECT_EQ(g_callbacks[0].text, "here ()");
}

TEST_F(DirectoryTest, CallbackTextsAreCutTo63Characters) {
    Directory().AddHostCallback(&RecordHost);
    // Added twice, the callback runs twice for each notification, so two notifications record four
    // calls.
    Directory().AddHostCallback(&RecordHost);
    Directory().SetHostName(kPeer, std::string(40, 'h').c_str());
    Directory().NotifyHost(kPeer, std::string(40, 't').c_str());
    Directory().NotifyHost(kPeer, "up");
    ASSERT_EQ(g_callbacks.size(), 4u);
    // 40 name characters, " (", 40 text characters and ")" make 83 characters, cut to 63.
    const std::string full = std::string(40, 'h') + " (" + std::string(40, 't') + ")";
    EXPECT_EQ(g_callbacks[0].text, full.substr(0, 63));
    EXPECT_EQ(g_callbacks[1].text, full.substr(0, 63));
    // A 45-character text fits and is passed in full.
    EXPECT_EQ(g_callbacks[2].text, std::string(40, 'h') + " (up)");
    EXPECT_EQ(g_callbacks[2].event, HostEvent::Announced);
}

// A console's log-in reads its user from the storage manager that FindAnyObject names: this hub's
// own, even when a far hub learned later comes first in map order (host 2 shares host 0's bucket,
// and a bucket lists its newest entry first), since the far one may be restarting or gone.
TEST_F(DirectoryTest, AnyObjectIsThisHubsOwnBeforeAFarHubsLearnedLater) {
    Directory().RegisterService(OT_STORAGE_MANAGER, &m_studios, kStudioPort);
    const HNetObj own = Register(0, OT_STORAGE_MANAGER);
    // The far hub's object is preset to index 1, the same reference as this hub's own.
    const HNetObj far = Register(2, OT_STORAGE_MANAGER, 1);
    EXPECT_EQ(Directory().FindAnyObject(OT_STORAGE_MANAGER), own);
    Directory().UnregisterObj(own);
    // Once this hub's own object is gone, the far hub's object is found.
    EXPECT_EQ(Directory().FindAnyObject(OT_STORAGE_MANAGER), far);
}

TEST_F(DirectoryTest, LookupsAcrossHostsAndNames) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    Directory().SetHostName(kPeer, "Alpha");
    const HNetObj remote = Directory().ResolveObject(kPeer, OT_STUDIO, 3);
    // With no studio of this hub registered, the remote proxy is the first one found.
    EXPECT_EQ(Directory().FindAnyObject(OT_STUDIO), remote);
    EXPECT_FALSE(Directory().FindAnyObject(OT_PHONE_LINE).IsValid());
    EXPECT_EQ(Directory().FindHostByName("aLPHA"), kPeer);
    EXPECT_EQ(Directory().FindHostByName("beta"), CGlobalObjDirectory::kNoHost);
    EXPECT_EQ(Directory().GetAddress(kPeer, OT_PHONE_LINE), nullptr);

    CObjDirEnum hosts = Directory().EnumHosts();
    uint32_t host = 0;
    // Only kPeer is enumerated in this test, where this hub has registered a service but no
    // object.
    ASSERT_TRUE(hosts.First(host));
    EXPECT_EQ(host, kPeer);
    EXPECT_FALSE(hosts.Next(host));
    CObjDirTypeEnum localTypes = Directory().EnumTypes(0);
    uint32_t type = 0;
    ASSERT_TRUE(localTypes.First(type));
    EXPECT_EQ(type, OT_STUDIO);
    // An unknown host has no types.
    EXPECT_EQ(Directory().EnumTypes(0x0A0000FF).GetCount(), 0u);
    CObjDirIterator objects = Directory().EnumObjects(kPeer, OT_STUDIO);
    HNetObj object;
    ASSERT_TRUE(objects.First(object));
    EXPECT_EQ(object, remote);
}

// Readers look up while writers register and remove; run under ThreadSanitizer.
TEST_F(DirectoryTest, ReadersAndWritersShareTheLock) {
    Directory().RegisterService(OT_STUDIO, &m_studios, kStudioPort);
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 4; ++reader) {
        threads.emplace_back([&] {
            while (!stop) {
                CObjDirReadLock directory;
                // The directory exists for the whole test, so the readers use the guard without
                // checking IsValid.
                const HNetObj found = directory->FindFirstObject(0, OT_STUDIO);
                if (found.IsValid()) {
                    // A reader must never see an object that is filed but has no index yet.
                    EXPECT_TRUE(found.HasIndex());
                }
                ++lookups;
            }
        });
    }
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([] {
            for (int round = 0; round < 2000; ++round) {
                HNetObj object = MakeObject(OT_STUDIO);
                CObjDirWriteLock directory;
                EXPECT_TRUE(directory->RegisterObj(object, 0));
                EXPECT_TRUE(directory->UnregisterObj(object));
            }
        });
    }
    // The writers (threads 4 and 5) are joined first, because the readers loop until stop is set;
    // joining a reader earlier would hang.
    threads[4].join();
    threads[5].join();
    stop = true;
    for (int reader = 0; reader < 4; ++reader)
        threads[reader].join();
    // Shows that the readers ran while the writers did.
    EXPECT_GT(lookups.load(), 0);
    // Every writer removes each object it registers, so nothing is left.
    EXPECT_EQ(Directory().CountObjects(0, OT_STUDIO), 0);
}

}  // namespace
