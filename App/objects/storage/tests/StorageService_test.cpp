// Tests of the storage manager's request handlers, reached through its service from a proxy in
// the same process: the replies to requests that lack what they need, to unknown requests, and
// to records too large to travel; and, from a requester played byte by byte, writes whose replies
// are never acknowledged and writes asked again.
#include "foundation/TraceModules.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/tests/RudpTestSupport.h"
#include "objects/services/Service.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/HStorageManagerRegistry.h"
#include "objects/storage/tests/StorageTestSupport.h"
#include "platform/SocketByteOrder.h"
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
    // asker's port, with the transaction id as its slot's cookie, and answers the first try of a
    // reply to it that came (empty when none did); the asker acknowledges nothing.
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
                   rudp_test::Datagram(3, kRudpKindRequest, transaction, payload, asker.Port(), 0, transaction));
        for (rudp_test::Packet packet = asker.Receive(); !packet.m_bytes.empty(); packet = asker.Receive()) {
            if (packet.m_bytes.size() > kRudpHeaderSize && packet.m_bytes[rudp_offset::kKind] == kRudpKindReply &&
                platform::LoadBig32(packet.m_bytes.data() + rudp_offset::kSlotCookie) == transaction)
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

// The "RES_" of a reply datagram; -1 when there is no reply.
int32_t ResultOf(const rudp_test::Packet& reply) {
    if (reply.m_bytes.size() <= kRudpHeaderSize)
        return -1;
    CMessage message;
    const size_t length = reply.m_bytes.size() - kRudpHeaderSize;
    if (message.Parse(reply.m_bytes.data() + kRudpHeaderSize, length) != length)
        return -1;
    return message.GetInt(kStorageResultTag);
}

// Reads the tries of a reply that the asker takes and never acknowledges, as when every one of
// its acknowledgements is lost, until the process's reply sender has given the reply up; the
// tries read.
int ReadUntilGivenUp(rudp_test::RawPeer& asker, uint64_t abandonedBefore) {
    int tries = 1;
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RudpGetReplySender()->GetCounts().abandoned == abandonedBefore &&
           std::chrono::steady_clock::now() < watchdog) {
        const rudp_test::Packet packet = asker.Receive(50);
        tries += packet.m_bytes.size() > kRudpHeaderSize ? 1 : 0;
    }
    return tries;
}

// An asker that took the reply to its write (a success) and whose acknowledgements were all lost
// keeps what it was told: the write stays, also once the reply sender has given the reply up,
// whether the record existed before or not.
TEST_F(StorageServiceTest, AWriteStaysWhenItsAskerTookTheReplyAndEveryAcknowledgementWasLost) {
    const struct {
        const char* name;
        bool storedBefore;
    } cases[] = {{"joe", true}, {"ann", false}};
    uint32_t transaction = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedBefore) {
            ASSERT_TRUE(m_registry.Write("Users", c.name, storage_test::MakeUserRecord()));
        }
        const uint64_t abandonedBefore = RudpGetReplySender()->GetCounts().abandoned;
        rudp_test::RawPeer asker;
        const rudp_test::Packet reply = SendWrite(asker, ++transaction, c.name, MakeChange("Ann"));
        ASSERT_FALSE(reply.m_bytes.empty()) << "no reply came";
        EXPECT_EQ(ResultOf(reply), 1) << "the asker is told that the write succeeded";
        const std::vector<std::string> written = storage_test::DumpStorage();
        EXPECT_EQ(ReadUntilGivenUp(asker, abandonedBefore), static_cast<int>(kRudpDefaultTries))
            << "the asker read every try";
        ASSERT_GT(RudpGetReplySender()->GetCounts().abandoned, abandonedBefore) << "the reply was never given up";
        EXPECT_EQ(StoredName(c.name), "Ann");
        EXPECT_EQ(storage_test::DumpStorage(), written) << "the record is as the write left it";
    }
}

// A write asked again answers as the first did and leaves the record as it was written: a copy of
// the request (its acknowledgement lost) is acknowledged and not carried out again, and a new
// request that writes the same record succeeds again. Of two writes to one record whose replies
// are never acknowledged, the later stays.
TEST_F(StorageServiceTest, AWriteAskedAgainAnswersAsTheFirstDid) {
    rudp_test::RawPeer asker;
    const uint64_t abandonedBefore = RudpGetReplySender()->GetCounts().abandoned;
    const rudp_test::Packet first = SendWrite(asker, 500, "again", MakeChange("Ann"));
    ASSERT_EQ(ResultOf(first), 1);
    const std::vector<std::string> written = storage_test::DumpStorage();

    const rudp_test::Packet copy = SendWrite(asker, 500, "again", MakeChange("Ann"));
    EXPECT_EQ(ResultOf(copy), 1) << "the copy draws the first's reply again, not a second write's";
    EXPECT_EQ(copy.m_bytes, first.m_bytes) << "a later try of the first reply, not a reply of its own";
    EXPECT_EQ(ResultOf(SendWrite(asker, 501, "again", MakeChange("Ann"))), 1) << "the same record written anew";
    EXPECT_EQ(storage_test::DumpStorage(), written);

    EXPECT_EQ(ResultOf(SendWrite(asker, 502, "again", MakeChange("Bob"))), 1);
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RudpGetReplySender()->GetCounts().abandoned < abandonedBefore + 3 &&
           std::chrono::steady_clock::now() < watchdog)
        static_cast<void>(asker.Receive(50));
    ASSERT_GE(RudpGetReplySender()->GetCounts().abandoned, abandonedBefore + 3) << "every reply given up";
    EXPECT_EQ(StoredName("again"), "Bob") << "the later write stays";
}

}  // namespace
