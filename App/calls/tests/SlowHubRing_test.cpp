// Two hubs on loopback: this process is hub A, with a line for "100", which only a studio of hub
// B (a callpeer process) shows, and a line for "200", which a studio of A shows. While B is slow
// to answer A's ring request for "100", a call for "200" rings A's studio at once; B's answer,
// when it comes, still finishes the first call's offer.
#include "CallsTestSupport.h"

#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/net/tests/FreePort.h"
#include "objects/proxies/ProxyHelperPhoneLine.h"
#include "objects/proxies/ProxyHelperStudio.h"
#include "objects/services/ServicePortMap.h"
#include "testing/ChildProcess.h"
#include "testing/LoopbackPort.h"
#include "testing/Sanitized.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace calls_test {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr uint32_t kHubA = 0x0A0B0001;
constexpr uint32_t kHubB = 0x0A0B0002;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr std::chrono::milliseconds kReadBound{30000};
// How long hub B keeps its pump busy: well past the bound on A's local ring, and within A's
// 1000 ms wait for the answer to a request.
constexpr int kStallMs = 500;
// The bound on the local ring; a sanitizer's cost gets half of B's stall, which still tells a
// ring that never waited for B from one that did.
constexpr std::chrono::milliseconds kLocalRingBound = testing_support::kSanitizedBuild ? 250ms : 50ms;
const std::string kPeerTool = std::string(TOVRA_BIN_DIR) + "/callpeer";

// A's studio for "200", noting when it is offered the ring and whether "100" was alerted then.
class TimedStudio final : public RecordingStudio {
public:
    explicit TimedStudio(const FakeNetLine* slowLine) : RecordingStudio({{"200"}}), m_pSlowLine(slowLine) {}

    int32_t LMRingLine(HPhoneLineBase line) override {
        rangAt = std::chrono::steady_clock::now();
        slowLineAlerted = !m_pSlowLine->ops.empty();
        return RecordingStudio::LMRingLine(std::move(line));
    }

    // On the pump.
    std::optional<std::chrono::steady_clock::time_point> rangAt;
    bool slowLineAlerted = false;

private:
    const FakeNetLine* m_pSlowLine;
};

class SlowHubRingTest : public CallsFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(access(kPeerTool.c_str(), X_OK), 0) << "the callpeer tool is missing: " << kPeerTool;
        CallsFixture::SetUp();
        SetHostIdOfThisHub(kHubA);
        const uint16_t portsA = testing_support::UnusedLoopbackPorts(3);
        const uint16_t portsB = testing_support::UnusedLoopbackPorts(3);
        ASSERT_NE(portsA, 0);
        ASSERT_NE(portsB, 0);
        m_pPorts = std::make_unique<CServicePortMap>(8100, 4300, test_objects::FreeUdpPort());
        m_pPorts->GetService(OT_STUDIO, &m_studioHelper, static_cast<uint16_t>(portsA + 1));
        m_pPorts->GetService(OT_PHONE_LINE, &m_lineHelper, static_cast<uint16_t>(portsA + 2));
        m_pPorts->StartServices();
        {
            CObjDirWriteLock directory;
            directory->SetHostName(kHubB, "peer");
            for (uint32_t type : {OT_LINE_MANAGER, OT_STUDIO, OT_PHONE_LINE})
                directory->SetAddress(kHubB, type, kLoopback, static_cast<uint16_t>(portsB + type - OT_LINE_MANAGER));
        }
        m_pPeer = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{
            kPeerTool, "--host-id", std::to_string(kHubB), "--port", std::to_string(portsB), "--peer-id",
            std::to_string(kHubA), "--peer-address", "127.0.0.1", "--peer-port", std::to_string(portsA), "--studio"});
        const std::string ready = m_pPeer->ReadLine(kReadBound);
        ASSERT_EQ(ready.rfind("ready", 0), 0u) << ready << m_pPeer->Rest();
        std::istringstream words(ready.substr(5));
        int32_t lineManagerIndex = -1;
        words >> lineManagerIndex >> m_nPeerStudio;
    }
    void TearDown() override {
        if (m_pPeer) {
            EXPECT_EQ(m_pPeer->Finish(kReadBound), 0);
        }
        if (m_farStudio.IsValid())
            lineManager->UnbindStudio(HStudioBase(m_farStudio));
        if (m_localStudio.IsValid())
            lineManager->UnbindStudio(m_localStudio);
        Drain();
        m_pPorts.reset();
        m_farStudio.Release();
        m_localStudio.Release();
        CallsFixture::TearDown();
        SetHostIdOfThisHub(1);
    }

    // B's studio, as discovery would announce it: its proxy binds to A's line manager.
    void LinkPeerStudio() {
        CObjDirWriteLock directory;
        m_farStudio = directory->CreateProxy(kHubB, OT_STUDIO, m_nPeerStudio, true);
    }
    void BindLocalStudio(TimedStudio* studio) {
        m_localStudio = HStudioBase(static_cast<CStudioBase*>(studio));
        studio->Release();
        lineManager->BindStudio(m_localStudio);
    }
    // Registers the line, so that B's studio can name it.
    void Register(const HPhoneLine& line) {
        CObjDirWriteLock directory;
        ASSERT_TRUE(directory->RegisterObj(HNetObj(line), 0));
    }
    std::string AskPeerUntil(const std::string& command, const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + kReadBound;
        std::string answer = m_pPeer->Ask(command, kReadBound);
        while (answer != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            answer = m_pPeer->Ask(command, kReadBound);
        }
        return answer;
    }
    std::string AskPeer(const std::string& command) { return m_pPeer->Ask(command, kReadBound); }

private:
    CProxyHelperStudio m_studioHelper;
    CProxyHelperPhoneLine m_lineHelper;
    std::unique_ptr<CServicePortMap> m_pPorts;
    std::unique_ptr<testing_support::ChildProcess> m_pPeer;
    int32_t m_nPeerStudio = -1;
    HNetObj m_farStudio;
    HStudioBase m_localStudio;
};

TEST_F(SlowHubRingTest, LocalRingIsOfferedWithinFiftyMillisecondsWhileAnotherHubAnswersSlowly) {
    FakeNetLine* slowNet = nullptr;
    FakeNetLine* localNet = nullptr;
    const HPhoneLine slowLine = AddLine({"100"}, slowNet);
    const HPhoneLine localLine = AddLine({"200"}, localNet);
    Register(slowLine);
    auto* studio = new TimedStudio(slowNet);
    BindLocalStudio(studio);
    LinkPeerStudio();
    PoolUpdate();
    ASSERT_EQ(AskPeerUntil("state 0", "state 0 0x0100"), "state 0 0x0100") << "B's studio shows A's free line";
    OnPump([&] { studio->answers = {3}; });

    ASSERT_EQ(AskPeer("stall " + std::to_string(kStallMs)), "stalling");
    std::chrono::steady_clock::time_point localRing;
    OnPump([&] {
        for (auto [net, number] : {std::pair{slowNet, "100"}, std::pair{localNet, "200"}}) {
            net->state = net_line_state::kInRinging;
            net->incoming = true;
            net->called = number;
        }
        PhoneLineOf(slowLine)->PostPhLineEvent(MSG_RING_LINE);
        PhoneLineOf(localLine)->PostPhLineEvent(MSG_RING_LINE);
        localRing = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(WaitOnPump([&] { return studio->rangAt.has_value(); }));
    OnPump([&] {
        const auto offeredAfter = *studio->rangAt - localRing;
        EXPECT_LT(offeredAfter, kLocalRingBound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(offeredAfter).count() << " ms";
        EXPECT_FALSE(studio->slowLineAlerted) << "the call for B's studio was still waiting for B's answer";
        EXPECT_EQ(localNet->ops, Calls({"accept 2"}));
    });

    ASSERT_TRUE(WaitOnPump([&] { return !slowNet->ops.empty(); }));
    OnPump([&] {
        EXPECT_EQ(slowNet->ops, Calls({"accept 2"})) << "alerted once B's studio took it";
        EXPECT_EQ(PhoneLineOf(slowLine)->GetPosition(), 0);
    });
    EXPECT_EQ(AskPeerUntil("state 0", "state 0 0x0301"), "state 0 0x0301") << "B's studio line rings";
}

}  // namespace
}  // namespace calls_test
