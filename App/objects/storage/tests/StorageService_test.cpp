// Tests of the storage manager's request handlers, reached through its service from a proxy in
// the same process: the replies to requests that lack what they need, to unknown requests, and
// to records too large to travel; and, from a requester played byte by byte, the undoing of
// writes whose replies were never acknowledged.
#include "foundation/TraceModules.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "objects/storage/tests/StorageTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using test_objects::TraceCapture;

constexpr uint32_t kOwnHost = 0x0A000001;
constexpr uint32_t kFarHost = 0x0A000002;
constexpr uint32_t kLoopback = 0x7F000001;

class StorageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        const uint16_t port = test_objects::FreeUdpPort();
        m_nPort = port;
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, port);
        ASSERT_TRUE(m_pPorts->FindService(port)->IsListening());
        m_pPorts->StartServices();
        m_registry.Create();
        ASSERT_TRUE(m_registry.Open(CStorageManagerRegistry::kDefaultRootPath));
        m_proxy.Create();
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(m_registry, 0));
        HNetObj(m_proxy).SetHostId(kFarHost);
        HNetObj(m_proxy).SetIndex(HNetObj(m_registry).GetIndex());
        directory->SetAddress(kFarHost, OT_STORAGE_MANAGER, kLoopback, port);
    }

    void TearDown() override {
        m_proxy.Release();
        m_registry.Release();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    // Sends a request of the proxy's own making and waits for the reply; false when none came.
    bool Ask(CProxyRequest& request, CMessage& reply) { return request.Ask(*m_proxy.GetBody(), reply); }

    // Sends the write of the record under "Users" as another hub's requester would, from the
    // asker's port, and answers the reply that came (empty when none did). The asker acknowledges
    // it or, like a requester that gave up before it came, never does.
    rudp_test::Packet SendWrite(rudp_test::RawPeer& asker, uint32_t transaction, const char* name,
                                const CTaggedRecord& record) {
        CMessage request(16, 16);
        request.SetId(kStorageWriteRequest);
        EXPECT_TRUE(request.SetString(kStoragePathTag, "Users"));
        EXPECT_TRUE(request.SetString(kStorageNameTag, name));
        EXPECT_TRUE(request.SetRecord(kStorageDataTag, &record));
        request.SetInt(MakeTag("H_ID"), static_cast<int32_t>(kOwnHost));
        request.SetInt(MakeTag("OBJT"), static_cast<int32_t>(OT_STORAGE_MANAGER));
        request.SetInt(MakeTag("INDX"), HNetObj(m_registry).GetIndex());
        std::vector<uint8_t> payload(request.GetWireSize());
        EXPECT_EQ(request.Serialize(payload.data(), payload.size()), payload.size());
        asker.Send(CInetAddr(kLoopback, m_nPort),
                   rudp_test::Datagram(3, kRudpKindRequest, transaction, payload, asker.Port(), 0, 1));
        for (rudp_test::Packet packet = asker.Receive(); !packet.m_bytes.empty(); packet = asker.Receive()) {
            if (packet.m_bytes.size() > kRudpHeaderSize && packet.m_bytes[rudp_offset::kKind] == kRudpKindReply)
                return packet;
        }
        return {};
    }

    std::string StoredName(const char* name) {
        CTaggedRecord read;
        if (!m_registry.Read("Users", name, &read))
            return "(none)";
        return read.GetString(MakeTag("NAME")) != nullptr ? read.GetString(MakeTag("NAME")) : "";
    }

    testing_support::TempRoot m_root;
    uint16_t m_nPort = 0;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerRegistry m_registry;
    HStorageManagerProxy m_proxy;
};

TEST_F(StorageServiceTest, RecordsTravelBothWaysAndKeepTheirLayout) {
    ASSERT_TRUE(m_proxy.Write("Users", "joe", storage_test::MakeUserRecord()));
    EXPECT_EQ(storage_test::DumpStorage(), (std::vector<std::string>{"Users\\~joe|ID__|4|5", "Users\\~joe|NAME|1|Joe",
                                                                     "Users\\~joe\\~ADDR|CITY|1|Oslo"}));
    CTaggedRecord read;
    ASSERT_TRUE(m_proxy.Read("Users", "joe", &read));
    EXPECT_EQ(storage_test::Describe(read), storage_test::Describe(storage_test::MakeUserRecord()));
    EXPECT_TRUE(m_proxy.Exists("Users", "joe"));
    EXPECT_FALSE(m_proxy.Read("Users", "nobody", &read));
}

TEST_F(StorageServiceTest, AWriteWithoutTheRecordWritesNothing) {
    CProxyRequest request(kStorageWriteRequest);
    request.AddText("PATH", "p").AddText("NAME", "r");
    CMessage reply(16, 16);
    ASSERT_TRUE(Ask(request, reply));
    EXPECT_EQ(reply.GetInt(kStorageResultTag), 0);
    EXPECT_FALSE(m_registry.Exists("p", "r"));
}

TEST_F(StorageServiceTest, ARequestWithoutANameFailsWithAnAssertion) {
    TraceCapture trace({0});
    CProxyRequest request(kStorageExistsRequest);
    request.AddText("PATH", "p");
    CMessage reply(16, 16);
    ASSERT_TRUE(Ask(request, reply));
    EXPECT_EQ(reply.GetInt(kStorageResultTag), 0);
    EXPECT_TRUE(reply.HasField(kStorageResultTag));
    EXPECT_EQ(trace.Count("Assert failed!"), 1);
}

TEST_F(StorageServiceTest, AnEmptyPathIsTheRootOfTheStore) {
    ASSERT_TRUE(m_proxy.Write("", "top", storage_test::MakeUserRecord()));
    EXPECT_TRUE(m_registry.Exists("", "top"));
    const CStorageRecordHolder names = m_proxy.EnumNestedNames("");
    ASSERT_TRUE(names.HasRecord());
    EXPECT_EQ(names.GetCount(), 1u);
    EXPECT_STREQ(names.GetName(0), "top");
}

TEST_F(StorageServiceTest, AnUnknownRequestGetsTheErrorLineAndNoReply) {
    TraceCapture trace({0});
    CProxyRequest request(6007);
    request.AddText("PATH", "p");
    CMessage reply(16, 16);
    EXPECT_FALSE(Ask(request, reply)) << "the requester times out";
    EXPECT_EQ(trace.Count("CStorageManager::Dispatch: Unknown message id 6007!"), 1);
}

TEST_F(StorageServiceTest, ARecordTooLargeForADatagramFailsAtOnce) {
    CTaggedRecord large;
    const std::string text(9000, 'x');
    ASSERT_TRUE(large.SetString(MakeTag("A"), text.c_str()));
    ASSERT_TRUE(large.SetString(MakeTag("B"), text.c_str()));
    ASSERT_TRUE(m_registry.Write("p", "big", large));

    const auto started = std::chrono::steady_clock::now();
    CTaggedRecord read;
    EXPECT_FALSE(m_proxy.Read("p", "big", &read));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900))
        << "answered with a failure, not left to time out";
    EXPECT_TRUE(m_proxy.Exists("p", "big"));
}

// The change another hub writes: a field changed, one added, and nested records changed and added.
CTaggedRecord MakeChange(const char* name) {
    CTaggedRecord address;
    static_cast<void>(address.SetString(MakeTag("CITY"), "Bergen"));
    CTaggedRecord mail;
    static_cast<void>(mail.SetString(MakeTag("TO"), "desk"));
    CTaggedRecord change;
    static_cast<void>(change.SetString(MakeTag("NAME"), name));
    change.SetInt(MakeTag("AGE"), 30);
    static_cast<void>(change.SetRecord(MakeTag("ADDR"), &address));
    static_cast<void>(change.SetRecord(MakeTag("MAIL"), &mail));
    return change;
}

constexpr const char* kUndone = "was never acknowledged: the write is undone";
constexpr const char* kKept = "has been written since: it stays";

TEST_F(StorageServiceTest, AWriteWhoseReplyIsNeverAcknowledgedIsUndone) {
    TraceCapture trace({trace_modules::kStorageManagerRegistry.number});
    const struct {
        const char* name;
        bool storedBefore;
    } cases[] = {{"joe", true}, {"ann", false}};
    int undone = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedBefore) {
            ASSERT_TRUE(m_registry.Write("Users", c.name, storage_test::MakeUserRecord()));
        }
        const std::vector<std::string> before = storage_test::DumpStorage();
        rudp_test::RawPeer asker;
        ASSERT_FALSE(SendWrite(asker, 100 + undone, c.name, MakeChange("Ann")).m_bytes.empty()) << "no reply came";
        EXPECT_EQ(StoredName(c.name), "Ann") << "the write is carried out before its reply goes";

        ASSERT_TRUE(trace.AwaitCount(kUndone, ++undone));
        EXPECT_EQ(storage_test::DumpStorage(), before);
        EXPECT_EQ(m_registry.Exists("Users", c.name), c.storedBefore);
    }
    EXPECT_EQ(trace.Count(std::string("the write of Users\\~joe ") + kUndone + ", the record is back as it was"), 1);
    EXPECT_EQ(trace.Count(std::string("the write of Users\\~ann ") + kUndone + ", the record removed"), 1);
}

TEST_F(StorageServiceTest, AnAcknowledgedWriteStays) {
    TraceCapture trace({trace_modules::kStorageManagerRegistry.number});
    rudp_test::RawPeer asker;
    const rudp_test::Packet reply = SendWrite(asker, 200, "kept", MakeChange("Kept"));
    ASSERT_FALSE(reply.m_bytes.empty()) << "no reply came";
    asker.Acknowledge(reply);
    // A write whose reply is given up after the acknowledged one's tries would have run out.
    rudp_test::RawPeer deaf;
    ASSERT_FALSE(SendWrite(deaf, 201, "lost", MakeChange("Lost")).m_bytes.empty()) << "no reply came";
    ASSERT_TRUE(trace.AwaitCount(kUndone, 1));
    EXPECT_EQ(StoredName("kept"), "Kept");
    EXPECT_FALSE(m_registry.Exists("Users", "lost"));
    EXPECT_EQ(trace.Count("~kept"), 0);
}

// A write made to the record after one whose reply is never acknowledged stays when the earlier
// one's reply is given up: a write of this hub's own that changed the record, and one of another
// hub that left it as the earlier had.
TEST_F(StorageServiceTest, ALaterWriteIsNotUndoneWithAnEarlierOne) {
    TraceCapture trace({trace_modules::kStorageManagerRegistry.number});
    const struct {
        const char* name;
        bool fromAnotherHub;
        const char* stays;
    } cases[] = {{"local", false, "Bob"}, {"remote", true, "Ann"}};
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rudp_test::RawPeer deaf;
        ASSERT_FALSE(SendWrite(deaf, 300 + kept, c.name, MakeChange("Ann")).m_bytes.empty()) << "no reply came";
        rudp_test::RawPeer asker;
        if (c.fromAnotherHub) {
            const rudp_test::Packet reply = SendWrite(asker, 400 + kept, c.name, MakeChange("Ann"));
            ASSERT_FALSE(reply.m_bytes.empty()) << "no reply came";
            asker.Acknowledge(reply);
        } else {
            ASSERT_TRUE(m_registry.Write("Users", c.name, MakeChange("Bob")));
        }
        ASSERT_TRUE(trace.AwaitCount(kKept, ++kept));
        EXPECT_EQ(StoredName(c.name), c.stays);
    }
    EXPECT_EQ(trace.Count(kUndone), 0);
}

}  // namespace
