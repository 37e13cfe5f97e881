// The storage manager of another hub, used through its proxy: a storagepeer process serves its
// storage manager on loopback, and this process writes, reads, enumerates and deletes records
// there, then finds them in that hub's registry in the storage layout.
#include "objects/HStorageManagerProxy.h"
#include "objects/HostIdentity.h"
#include "objects/ObjDirLock.h"
#include "objects/ServicePortMap.h"
#include "objects/tests/FreePort.h"
#include "objects/tests/StorageTestSupport.h"
#include "testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The peer's host id: it is passed to the peer as --host-id, written into the directory under the
// name "peer", and set on the proxy. kOwnHost is this hub's id and is passed to the peer as
// --peer-id, so it is the one hub the peer is told about.
constexpr uint32_t kPeerHost = 0x0B000001;
constexpr uint32_t kOwnHost = 0x0B000002;
constexpr uint32_t kLoopback = 0x7F000001;
// The limit for each ReadLine call and for each Finish call, measured separately from the moment
// of the call.
constexpr int kReadTimeoutMs = 30000;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/storagepeer";

// The storagepeer process, with a pipe to its input and one from its output. Its registry is a
// file of its own.
class PeerProcess {
public:
    // The pipes are O_CLOEXEC, but the descriptors that dup2 makes do not keep that flag. So the
    // child's stdin and stdout survive execv while all four original pipe ends close. The peer
    // then holds no writer of its own input, and it sees end of input once this side closes
    // m_input.
    PeerProcess(const std::string& registry, uint16_t port) {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        // The peer gets its own host id, the port to serve on, and the one hub it knows (this one)
        // at 127.0.0.1.
        const std::vector<std::string> arguments = {kPeerTool,          "--host-id",     std::to_string(kPeerHost),
                                                    "--port",           std::to_string(port), "--peer-id",
                                                    std::to_string(kOwnHost), "--peer-address", "127.0.0.1"};
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            // Set only in the child, so the peer keeps its registry in peer.db while this process
            // keeps its own.
            setenv("TOVRA_REGISTRY", registry.c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails; _exit leaves the parent's copied state alone, and the
            // closed output then makes ReadLine return "<end>".
            _exit(127);
        }
        // The parent drops the child's ends, so m_input is the only writer to the peer and read on
        // m_output returns 0 once the peer exits.
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    // A peer that Finish did not reap is killed and waited for here, so no process outlives the
    // test.
    ~PeerProcess() {
        CloseInput();
        if (m_output >= 0)
            close(m_output);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line of its output, or "<timeout>" / "<end>".
    std::string ReadLine() {
        // m_buffer keeps bytes read past the last newline for the next call. For example, a chunk
        // "a\nb" returns "a" now and leaves "b" waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd ready{m_output, POLLIN, 0};
            // A timeout (0) or an interrupted poll (negative) goes back to the deadline check,
            // which gives "<timeout>" once time is up.
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[256];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            // 0 means the peer closed its output, which normally means it exited.
            if (count <= 0)
                return "<end>";
            m_buffer.append(chunk, static_cast<size_t>(count));
        }
    }

    // Sends one command line and returns the next output line; a short or failed write gives
    // "<closed>".
    std::string Ask(const std::string& command) {
        const std::string line = command + "\n";
        if (write(m_input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "<closed>";
        return ReadLine();
    }

    // Its exit status once its input has ended, or -1 when it does not end in time.
    int Finish() {
        // End of input is what makes the peer stop; the test then expects exit status 0.
        CloseInput();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                // A peer ended by a signal also counts as -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pollfd ready{m_output, POLLIN, 0};
            poll(&ready, 1, 50);
        }
        return -1;
    }

private:
    void CloseInput() {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

class StorageRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails with the path in the message instead of failing later at fork/exec.
        ASSERT_EQ(access(kPeerTool.c_str(), X_OK), 0) << "the storagepeer tool is missing: " << kPeerTool;
        m_peerRegistry = (m_root.Path() / "peer.db").string();
        // The port is found free and released at once; the peer binds it itself.
        const uint16_t peerPort = test_objects::FreeUdpPort();
        m_pPeer = std::make_unique<PeerProcess>(m_peerRegistry, peerPort);
        const std::string ready = m_pPeer->ReadLine();
        // The peer's first line must start with "ready "; rfind at position 0 is a starts-with
        // test.
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;

        // This must be the id given to the peer as --peer-id, or the peer refuses the requests
        // (see the second test).
        SetHostIdOfThisHub(kOwnHost);
        // This hub needs a service of its own to receive the replies.
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        // Opens this hub's own storage-manager service on a second free port; the replies come in
        // on it.
        m_pPorts->GetService(OT_STORAGE_MANAGER, nullptr, test_objects::FreeUdpPort());
        m_pPorts->StartServices();
        m_storage.Create();
        // The write lock is held until the end of SetUp, across the address, the proxy's ids and
        // the registration.
        CObjDirWriteLock directory;
        directory->SetHostName(kPeerHost, "peer");
        directory->SetAddress(kPeerHost, OT_STORAGE_MANAGER, kLoopback, peerPort);
        HNetObj(m_storage).SetHostId(kPeerHost);
        // Skips the 6 characters of "ready ", so "ready 3" gives index 3; std::stoi throws if no
        // number follows.
        HNetObj(m_storage).SetIndex(std::stoi(ready.substr(6)));
        ASSERT_TRUE(directory->RegisterObj(m_storage, kPeerHost));
    }

    void TearDown() override {
        // The proxy is released while the services still run; the services are then stopped, and
        // the host id is set to 1.
        m_storage.Release();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    // Declared first, so it is destroyed last: m_pPeer's destructor kills the peer before the
    // folder holding peer.db goes away.
    testing_support::TempRoot m_root;
    std::string m_peerRegistry;
    std::unique_ptr<PeerProcess> m_pPeer;
    std::unique_ptr<CServicePortMap> m_pPorts;
    HStorageManagerProxy m_storage;
};

TEST_F(StorageRemoteTest, RecordsAreWrittenReadEnumeratedAndDeletedOnTheOtherHub) {
    // ann carries only an ID__ field, and the same record is also written under Users/Groups as
    // staff.
    CTaggedRecord ann;
    ann.SetInt(MakeTag("ID__"), 6);
    ASSERT_TRUE(m_storage.Write("Users", "joe", storage_test::MakeUserRecord()));
    ASSERT_TRUE(m_storage.Write("Users", "ann", ann));
    ASSERT_TRUE(m_storage.Write("Users/Groups", "staff", ann));

    CTaggedRecord joe;
    ASSERT_TRUE(m_storage.Read("Users", "joe", &joe));
    EXPECT_EQ(storage_test::Describe(joe), storage_test::Describe(storage_test::MakeUserRecord()));
    EXPECT_TRUE(m_storage.Exists("Users", "ann"));

    // The names come back in the order ann, joe, and the nested path Groups is not among them.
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
    // No request in this test was refused by the peer.
    EXPECT_EQ(m_pPeer->Ask("stats"), "stats refused=0");
    // The peer must have exited before this process opens its registry file below.
    ASSERT_EQ(m_pPeer->Finish(), 0);

    // Points this process's registry at the peer's file for the dump, so the layout shows what the
    // peer stored.
    platform::SetRegistryFile(m_peerRegistry);
    const std::vector<std::string> layout = storage_test::DumpStorage();
    platform::SetRegistryFile("");
    // Only joe survives, with its two fields and its nested ADDR record. ann, staff and the
    // Users/Groups path are gone.
    EXPECT_EQ(layout, (std::vector<std::string>{"Users\\~joe|ID__|4|5", "Users\\~joe|NAME|1|Joe",
                                                "Users\\~joe\\~ADDR|CITY|1|Oslo"}));
}

TEST_F(StorageRemoteTest, AHubTheOtherDoesNotKnowIsNotServed) {
    // This id was never given to the peer, so the write is refused and the peer counts one
    // refusal.
    SetHostIdOfThisHub(kOwnHost + 1);
    EXPECT_FALSE(m_storage.Write("Users", "eve", storage_test::MakeUserRecord()));
    EXPECT_EQ(m_pPeer->Ask("stats"), "stats refused=1");
    // With the known id back, Exists is answered, and it shows that the refused write stored
    // nothing.
    SetHostIdOfThisHub(kOwnHost);
    EXPECT_FALSE(m_storage.Exists("Users", "eve"));
}

}  // namespace
