// Hosts that anyone can make up: each advertises, answers its configuration request over R/UDP
// and then falls silent for good. The hub learns each one, declares it dead once it is silent
// for the limit, and keeps nothing of it: the log says the first ends and counts the rest, and
// the memory the hub held before a round of such hosts is what it holds after.
#include "foundation/OutsideInputLine.h"
#include "foundation/TraceModules.h"
#include "objects/directory/GlobalObjDirectory.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/tests/TestObjects.h"
#include "objects/discovery/Advertise.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/discovery/SendConfigSvc.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/tests/CallHandlingFakes.h"
#include "objects/net/tests/FreePort.h"
#include "objects/services/ServicePortMap.h"
#include "platform/Clock.h"
#include "shell/startup/HubCallbacks.h"
#include "testing/Sanitized.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using test_objects::FakeProxyHelper;
using test_objects::FreeUdpPort;
using test_objects::MakeObject;
using test_objects::RecordingCallHandling;

constexpr uint32_t kOwnHost = 0x0A510001;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kInterval = 4300;
// Hosts per round: enough that a few bytes kept per host would show in the resident memory.
constexpr uint32_t kHostsPerRound = 3000;

// The resident memory of this process in kilobytes.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

class DyingForgedHostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHostIdOfThisHub(kOwnHost);
        COutsideInputLine::ForgetAllSources();
        const uint16_t ownConfigPort = FreeUdpPort();
        const uint16_t forgedConfigPort = FreeUdpPort();
        ASSERT_NE(ownConfigPort, 0);
        ASSERT_NE(forgedConfigPort, 0);
        m_pPorts = std::make_unique<CServicePortMap>(0, kInterval, ownConfigPort);
        m_pPorts->GetService(OT_STUDIO, &m_studios, FreeUdpPort());
        m_pPorts->StartServices();
        // What every forged host answers: a record listing two studios, as a hub's would.
        m_pForgedConfig = std::make_unique<CSendConfigSvc>(forgedConfigPort);
        m_pForgedConfig->Start();
        m_nForgedConfigPort = forgedConfigPort;
        CObjDirWriteLock directory;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(directory->RegisterObj(MakeObject(OT_STUDIO), 0));
        directory->AddHostCallback(&MyHostCallback);
        m_advertise.GetUpdater().Start();
    }
    void TearDown() override {
        m_advertise.Shutdown();
        m_pForgedConfig.reset();
        m_pPorts.reset();
        SetHostIdOfThisHub(1);
    }

    // The host advertises (its first advertisement), is fetched and learned.
    void Learn(uint32_t hostId) {
        AdvertisementPacket packet;
        packet.m_nHostId = hostId;
        packet.m_nAdvSeq = 1;
        packet.m_nVerSeq = 1;
        packet.m_nInterval = kInterval;
        packet.m_nServicePort = m_nForgedConfigPort;
        AdvertisementPacket::Bytes bytes;
        packet.Serialize(bytes);
        m_advertise.HandleAdvertisement(bytes, static_cast<int>(sizeof bytes), CInetAddr(kLoopback, 8100));
        for (const RecordingCallHandling::HostUpdate& update : m_application.TakeHostUpdates()) {
            CUpdateHostMsg message;
            message.SetUpdate(update.target, update.hostId, update.endpoint, update.version);
            m_advertise.OnUpdateHost(message);
        }
        ASSERT_TRUE(m_advertise.GetUpdater().WaitUntilUpdated(hostId, 10000));
    }

    // A round of hosts that answer and then fall silent: all learned, then all past the silence
    // limit. What the hub holds of other hosts afterwards.
    void Round(uint32_t firstHost) {
        for (uint32_t host = firstHost; host < firstHost + kHostsPerRound; ++host) {
            ASSERT_NO_FATAL_FAILURE(Learn(host));
            static_cast<void>(m_studios.TakeCalls());
        }
        {
            CObjDirReadLock directory;
            ASSERT_EQ(directory->CountObjects(firstHost, OT_STUDIO), 2) << "the forged hosts were learned";
        }
        m_clock.Advance(m_advertise.GetSilenceLimit() + 1);
        m_advertise.CheckForDownedHosts();
        static_cast<void>(m_studios.TakeCalls());
    }

    uint32_t HostsKept() {
        CObjDirReadLock directory;
        uint32_t kept = 0;
        uint32_t host = 0;
        for (CObjDirEnum hosts = directory->EnumHosts(); hosts.Next(host);)
            kept += host != 0 ? 1 : 0;
        return kept;
    }

    platform::FakeClock m_clock;
    platform::ScopedClock m_scopedClock{m_clock};
    RecordingCallHandling m_application;
    FakeProxyHelper m_studios;
    std::unique_ptr<CServicePortMap> m_pPorts;
    std::unique_ptr<CSendConfigSvc> m_pForgedConfig;
    uint16_t m_nForgedConfigPort = 0;
    CAdvertise m_advertise{0, kInterval};
};

TEST_F(DyingForgedHostsTest, EachEndIsCountedAndNothingOfTheHostsIsKept) {
    // What the hub's log shows as the project's hubs run: error lines of every module, and the
    // start-up module's lines, where each host's arrival and end are said.
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kInitializeTovra.number});
    // The first round brings the allocator to its working size.
    ASSERT_NO_FATAL_FAILURE(Round(0x0B000000));
    const long before = ResidentKilobytes();
    const size_t linesBefore = trace.Lines().size();
    ASSERT_NO_FATAL_FAILURE(Round(0x0C000000));
    const long after = ResidentKilobytes();

    EXPECT_EQ(HostsKept(), 0u);
    EXPECT_EQ(m_advertise.GetTrackedHostCount(), 0u);
    // A sanitizer keeps freed memory aside for a while, so only a plain build's resident size
    // tells whether the hosts' memory came back; what the directory keeps is checked above.
    if (!testing_support::kSanitizedBuild) {
        EXPECT_LE(after, before + before / 10) << "kB before " << before << ", after " << after;
    }
    std::string written;
    for (const std::string& line : trace.Lines())
        written += line;
    const size_t deadLines = static_cast<size_t>(trace.Count("DEAD"));
    EXPECT_LE(deadLines, COutsideInputLine::kMostSources + 1) << 2 * kHostsPerRound << " hosts";
    std::printf(
        "[ figures ] %u hosts a round: resident %ld kB before the second round, %ld kB after; %zu lines "
        "(%zu bytes) for both rounds\n",
        kHostsPerRound, before, after, trace.Lines().size(), written.size());
    EXPECT_LT(written.size(), 10000u) << trace.Lines().size() - linesBefore << " lines in the second round";
}

}  // namespace
