// Tests of the configuration service: the record it builds from the directory, and its answers
// over R/UDP on 127.0.0.1 from a record cached until the configuration number changes.
#include "objects/discovery/SendConfigSvc.h"

#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/net/tests/FreePort.h"
#include "objects/rudp/RudpClient.h"
#include "objects/services/ServicePortMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using test_objects::FakeProxyHelper;
using test_objects::FreeUdpPort;
using test_objects::MakeObject;

// Host identity the fixture claims in SetUp; TearDown sets it back to 1 so later tests do not
// inherit it.
constexpr uint32_t kOwnHost = 0x0A500001;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint16_t kDirectorPort = 7007;

class SendConfigSvcTest : public ::testing::Test {
protected:
    // Only the four types given to GetService below are served, which is why the record test
    // expects exactly four entries.
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        m_nConfigPort = FreeUdpPort();
        ASSERT_NE(m_nConfigPort, 0);
        m_pPorts = std::make_unique<CServicePortMap>(0, 4300, m_nConfigPort);
        m_pService = std::make_unique<CSendConfigSvc>(m_nConfigPort);
        m_nStudioPort = FreeUdpPort();
        // The studio helper was built with true and the director helper with false, so only
        // studios start published and only their objects reach the record.
        m_pPorts->GetService(OT_STUDIO, &m_studios, m_nStudioPort);
        m_pPorts->GetService(OT_DIRECTOR, &m_directors, kDirectorPort);
        // A served type without objects.
        m_pPorts->GetService(OT_PHONE_LINE, nullptr, FreeUdpPort());
        // The write lock is held to the end of SetUp, so every registration is in place before any
        // test reads the directory; the tests see the studios as indexes 1 and 2 and the director
        // as index 1.
        CObjDirWriteLock directory;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(directory->RegisterObj(MakeObject(OT_STUDIO), 0));
        ASSERT_TRUE(directory->RegisterObj(MakeObject(OT_DIRECTOR), 0));
    }
    void TearDown() override {
        // The service is destroyed before the port map it was built alongside.
        m_pService.reset();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    // Asks the service for the record and reads it; false when no answer came.
    bool Fetch(HostConfig& config) {
        CRudpClient client("ConfigTest", 1000);
        if (!client.Open(false, nullptr, 0))
            return false;
        CMessage request(16, 16);
        CMessage reply(16, 16);
        if (!client.Request(CHostEndpoint(kLoopback, m_nConfigPort), &request, &reply, nullptr, 0))
            return false;
        return ReadHostConfig(reply, config);
    }

    // Keys each entry by type; a repeated type keeps its last entry. Indexing a missing type with
    // operator[] yields an empty entry, so empty-index checks rely on the size check to prove the
    // type was listed.
    static std::map<uint32_t, HostConfigType> ByType(const HostConfig& config) {
        std::map<uint32_t, HostConfigType> types;
        for (const HostConfigType& entry : config.m_types)
            types[entry.m_nType] = entry;
        return types;
    }

    FakeProxyHelper m_studios{true};
    FakeProxyHelper m_directors{false};
    uint16_t m_nConfigPort = 0;
    uint16_t m_nStudioPort = 0;
    std::unique_ptr<CServicePortMap> m_pPorts;
    std::unique_ptr<CSendConfigSvc> m_pService;
};

TEST_F(SendConfigSvcTest, TheRecordListsEveryServedTypeAndTheObjectsOfPublishedOnes) {
    CMessage record;
    std::vector<uint32_t> typeOrder;
    {
        // The record and the type order come from one read lock, so both see the same directory.
        CObjDirReadLock directory;
        CSendConfigSvc::BuildConfigRecord(*directory, record);
        CObjDirTypeEnum types = directory->EnumTypes(0);
        for (uint32_t type = 0; types.Next(type);)
            typeOrder.push_back(type);
    }
    HostConfig config;
    ASSERT_TRUE(ReadHostConfig(record, config));
    std::vector<uint32_t> listed;
    for (const HostConfigType& entry : config.m_types)
        listed.push_back(entry.m_nType);
    EXPECT_EQ(listed, typeOrder);

    std::map<uint32_t, HostConfigType> types = ByType(config);
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[OT_HOST_CONFIG_SERVICE].m_nServicePort, m_nConfigPort);
    EXPECT_TRUE(types[OT_HOST_CONFIG_SERVICE].m_indexes.empty());
    EXPECT_EQ(types[OT_STUDIO].m_nServicePort, m_nStudioPort);
    std::vector<uint32_t> studios = types[OT_STUDIO].m_indexes;
    std::sort(studios.begin(), studios.end());
    EXPECT_EQ(studios, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(types[OT_DIRECTOR].m_nServicePort, kDirectorPort);
    EXPECT_TRUE(types[OT_DIRECTOR].m_indexes.empty());
    EXPECT_TRUE(types[OT_PHONE_LINE].m_indexes.empty());
    const char* name = GetLocalComputerName();
    // A null computer name is expected to appear as an empty name in the record.
    EXPECT_EQ(config.m_name, name != nullptr ? name : "");
    // The optional texts are never written.
    EXPECT_FALSE(record.HasField(MakeTag("UPTM")));
    EXPECT_FALSE(record.HasField(MakeTag("BFLG")));
}

TEST_F(SendConfigSvcTest, AnswersFromTheCachedRecordUntilTheConfigurationNumberChanges) {
    // Both port map and service must be started before Fetch can get an answer.
    m_pPorts->StartServices();
    m_pService->Start();
    HostConfig config;
    ASSERT_TRUE(Fetch(config));
    EXPECT_TRUE(ByType(config)[OT_DIRECTOR].m_indexes.empty());

    // Publishing directors changes what a rebuilt record would hold, not the number.
    m_directors.SetPublished(true);
    ASSERT_TRUE(Fetch(config));
    EXPECT_TRUE(ByType(config)[OT_DIRECTOR].m_indexes.empty());

    uint32_t configNumber = 0;
    {
        CObjDirWriteLock directory;
        // Renaming the host changes the configuration number; reading it under the same lock pins
        // the value the next fetch must rebuild against.
        directory->SetHostName(0, "renamed");
        configNumber = directory->GetConfigNumber();
    }
    ASSERT_TRUE(Fetch(config));
    EXPECT_EQ(ByType(config)[OT_DIRECTOR].m_indexes, std::vector<uint32_t>{1});
    // After the rebuild, the service's cached number equals the directory's new one.
    EXPECT_EQ(m_pService->GetCachedConfigNumber(), configNumber);
}

}  // namespace
