// Tests of the storage manager's request handlers, reached through its service from a proxy in
// the same process: the replies to requests that lack what they need, to unknown requests, and
// to records too large to travel.
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HStorageManagerProxy.h"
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

    testing_support::TempRoot m_root;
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

}  // namespace
