// Hosts that anyone can make up, 400 a second: each advertises, answers its configuration request
// over R/UDP, and then falls silent for good. The hub learns each one, declares it dead once it is
// silent for the limit, and keeps nothing of it: the log says the first few arrivals and ends of a
// minute and counts the rest, and the memory the hub held before a round of such hosts is what it
// holds after.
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

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
constexpr uint32_t kHostsPerSecond = 400;
constexpr uint32_t kMinuteMs = 60000;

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

    // A round of hosts that answer and then fall silent: learned 400 a second, then all past the
    // silence limit.
    void Round(uint32_t firstHost) {
        for (uint32_t host = firstHost; host < firstHost + kHostsPerRound; ++host) {
            ASSERT_NO_FATAL_FAILURE(Learn(host));
            static_cast<void>(m_studios.TakeCalls());
            if ((host - firstHost + 1) % kHostsPerSecond == 0)
                m_clock.Advance(1000);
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

TEST_F(DyingForgedHostsTest, AFewEndsAMinuteAreSaidTheRestCountedAndNothingOfTheHostsIsKept) {
    // What the hub's log shows as the project's hubs run: error lines of every module, and the
    // start-up module's lines, where each host's arrival and end are said.
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kInitializeTovra.number});
    testing_support::TraceCapture errors({kTraceErrorModule});
    // The first round brings the allocator to its working size; the second comes in the next
    // minute, each round within its minute.
    const uint64_t firstRoundStart = m_clock.MonotonicMs();
    ASSERT_NO_FATAL_FAILURE(Round(0x0B000000));
    const std::vector<std::string> firstRound = trace.Lines();
    m_clock.Advance(firstRoundStart + kMinuteMs + 1000 - m_clock.MonotonicMs());
    const long before = ResidentKilobytes();
    ASSERT_NO_FATAL_FAILURE(Round(0x0C000000));
    const long after = ResidentKilobytes();
    ASSERT_LT(m_clock.MonotonicMs() - firstRoundStart, 2 * kMinuteMs);

    EXPECT_EQ(HostsKept(), 0u);
    EXPECT_EQ(m_advertise.GetTrackedHostCount(), 0u);
    // A sanitizer keeps freed memory aside for a while, so only a plain build's resident size
    // tells whether the hosts' memory came back; what the directory keeps is checked above.
    if (!testing_support::kSanitizedBuild) {
        EXPECT_LE(after, before + before / 10) << "kB before " << before << ", after " << after;
    }
    const std::vector<std::string> lines = trace.Lines();
    const std::vector<std::string> secondRound(lines.begin() + static_cast<std::ptrdiff_t>(firstRound.size()),
                                               lines.end());
    const auto bytes = [](const std::vector<std::string>& written) {
        size_t size = 0;
        for (const std::string& line : written)
            size += line.size();
        return size;
    };
    std::printf(
        "[ figures ] %u hosts a round, %u a second: resident %ld kB before the second round, %ld kB after; "
        "%zu lines (%zu bytes) in the first minute, %zu lines (%zu bytes) in the second\n",
        kHostsPerRound, kHostsPerSecond, before, after, firstRound.size(), bytes(firstRound), secondRound.size(),
        bytes(secondRound));
    EXPECT_LT(bytes(firstRound), 10000u);
    EXPECT_LT(bytes(secondRound), 10000u);
    // An end is still an error an operator sees, and the ends not said are counted.
    EXPECT_GT(errors.Count("DEAD"), 0);
    EXPECT_EQ(errors.Count("DEAD (2996 times in the last minute)"), 1);
    EXPECT_EQ(trace.Count("NEW (2996 times in the last minute)"), 1);
}

}  // namespace
