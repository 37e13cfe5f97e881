// The storage manager of another hub, used through its proxy: a storagepeer process serves its
// storage manager on loopback, and this process writes, reads, enumerates and deletes records
// there, then finds them in that hub's registry in the storage layout.
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/services/ServicePortMap.h"
#include "objects/storage/tests/StorageTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kPeerHost = 0x0B000001;
constexpr uint32_t kOwnHost = 0x0B000002;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr std::chrono::milliseconds kReadBound{30000};
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/storagepeer";

// The storagepeer process, answering each command with one line. Its registry is a file of its
// own.
class PeerProcess : public testing_support::ChildProcess {
public:
    // The child learns its own host id and port, plus this hub's id and address as its peer. The
    // environment points its registry at its own file.
    PeerProcess(const std::string& registry, uint16_t port)
        : ChildProcess({kPeerTool, "--host-id", std::to_string(kPeerHost), "--port", std::to_string(port), "--peer-id",
                        std::to_string(kOwnHost), "--peer-address", "127.0.0.1"},
                       {.networkNamespace = {}, .environment = {{"TOVRA_REGISTRY", registry}}}) {}

    // Each wrapper passes kReadBound so that no wait on the child is unbounded.
    std::string ReadLine() { return ChildProcess::ReadLine(kReadBound); }
    std::string Ask(const std::string& command) { return ChildProcess::Ask(command, kReadBound); }
    int Finish() { return ChildProcess::Finish(kReadBound); }
};

class StorageRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checks that the tool exists and is executable before spawning it.
        ASSERT_EQ(access(kPeerTool.c_str(), X_OK), 0) << "the storagepeer tool is missing: " << kPeerTool;
        m_peerRegistry = (m_root.Path() / "peer.db").string();
        const uint16_t peerPort = test_objects::FreeUdpPort();
        m_pPeer = std::make_unique<PeerProcess>(m_peerRegistry, peerPort);
        const std::string ready = m_pPeer->ReadLine();
        // The ready line is "ready " followed by the peer's object index; substr(6) takes that
        // index for the proxy below.
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;

        // Must equal the --peer-id the child was given; AHubTheOtherDoesNotKnowIsNotServed changes
        // it to be refused.
        SetHostIdOfThisHub(kOwnHost);
        // This hub needs a service of its own to receive the replies.
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, test_objects::FreeUdpPort());
        m_pPorts->StartServices();
        m_storage.Create();
        // The write lock is held through the end of SetUp. It maps the peer host to a name and its
        // storage manager to loopback:peerPort, then registers the proxy under that host.
        CObjDirWriteLock directory;
        directory->SetHostName(kPeerHost, "peer");
        directory->SetAddress(kPeerHost, OT_STORAGE_MANAGER, kLoopback, peerPort);
        HNetObj(m_storage).SetHostId(kPeerHost);
        HNetObj(m_storage).SetIndex(std::stoi(ready.substr(6)));
        ASSERT_TRUE(directory->RegisterObj(m_storage, kPeerHost));
    }

    void TearDown() override {
        // The proxy is released before the services stop, and the hub id is set back to 1.
        m_storage.Release();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    testing_support::TempRoot m_root;
    std::string m_peerRegistry;
    std::unique_ptr<PeerProcess> m_pPeer;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerProxy m_storage;
};

// "staff" under "Users/Groups" makes Groups a sub-path of Users, so Users lists two names and one
// path.
TEST_F(StorageRemoteTest, RecordsAreWrittenReadEnumeratedAndDeletedOnTheOtherHub) {
    CTaggedRecord ann;
    ann.SetInt(MakeTag("ID__"), 6);
    ASSERT_TRUE(m_storage.Write("Users", "joe", storage_test::MakeUserRecord()));
    ASSERT_TRUE(m_storage.Write("Users", "ann", ann));
    ASSERT_TRUE(m_storage.Write("Users/Groups", "staff", ann));

    CTaggedRecord joe;
    ASSERT_TRUE(m_storage.Read("Users", "joe", &joe));
    EXPECT_EQ(storage_test::Describe(joe), storage_test::Describe(storage_test::MakeUserRecord()));
    EXPECT_TRUE(m_storage.Exists("Users", "ann"));

    const CStorageRecordHolder records = m_storage.EnumNestedNames("Users");
    ASSERT_TRUE(records.HasRecord());
    ASSERT_EQ(records.GetCount(), 2u);
    EXPECT_STREQ(records.GetName(0), "ann");
    EXPECT_STREQ(records.GetName(1), "joe");
    const CStorageRecordHolder paths = m_storage.EnumSubPaths("Users");
    ASSERT_TRUE(paths.HasRecord());
    ASSERT_EQ(paths.GetCount(), 1u);
    EXPECT_STREQ(paths.GetName(0), "Groups");

    EXPECT_TRUE(m_storage.Delete("Users", "ann"));
    EXPECT_FALSE(m_storage.Exists("Users", "ann"));
    EXPECT_FALSE(m_storage.Delete("Users", "joe")) << "a record with a nested record stays";
    EXPECT_TRUE(m_storage.Delete("Users/Groups", "staff"));
    EXPECT_TRUE(m_storage.DeletePath("Users/Groups"));
    // The peer refused no request from this hub.
    EXPECT_EQ(m_pPeer->Ask("stats"), "stats refused=0");
    // The peer has exited before its registry file is opened here.
    ASSERT_EQ(m_pPeer->Finish(), 0);

    // This process's registry is pointed at the peer's file just for the dump, then switched back.
    platform::SetRegistryFile(m_peerRegistry);
    const std::vector<std::string> layout = storage_test::DumpStorage();
    platform::SetRegistryFile("");
    // Only joe remains: ann, staff and Groups were deleted, and joe was kept by its nested ADDR.
    EXPECT_EQ(layout, (std::vector<std::string>{"Users\\~joe|ID__|4|5", "Users\\~joe|NAME|1|Joe",
                                                "Users\\~joe\\~ADDR|CITY|1|Oslo"}));
}

TEST_F(StorageRemoteTest, AHubTheOtherDoesNotKnowIsNotServed) {
    // The peer knows only kOwnHost, so a request from this id is refused and counted.
    SetHostIdOfThisHub(kOwnHost + 1);
    EXPECT_FALSE(m_storage.Write("Users", "eve", storage_test::MakeUserRecord()));
    EXPECT_EQ(m_pPeer->Ask("stats"), "stats refused=1");
    // The id is restored first, so this Exists is served and shows that eve was never written.
    SetHostIdOfThisHub(kOwnHost);
    EXPECT_FALSE(m_storage.Exists("Users", "eve"));
}

}  // namespace
