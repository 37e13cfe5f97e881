// A call from the simulated telephone network through a phone line over a real network line: it
// rings a studio line, a producer answers it and the network hears the connect; the far end's
// clear drops it and frees the line.
#include "StudioTestSupport.h"

#include "NetAccess/CallsEnabled.h"
#include "NetAccess/NetPHTline.h"
#include "NetAccess/tests/LineTestSupport.h"
#include "calls/NetLineAdapter.h"
#include "calls/PhoneLineCallback.h"
#include "platform/boards/SimNetwork.h"
#include "testing/TempRoot.h"

#include <thread>

namespace calls_test {
namespace {

namespace st = net_line_state;

// The test port of the board layer's tests, made final so that it may be deleted as itself.
class LinePort final : public netaccess_test::TestPort {
public:
    using TestPort::TestPort;
};

class NetworkCallTest : public StudioFixture {
protected:
    void SetUp() override {
        platform::SimNetworkConfig config;
        config.boards = {platform::SimBoardConfig{}};
        ASSERT_TRUE(platform::SimNetwork::Instance().Configure(config));
        g_bCallsEnabled = true;
        SetLineEventSink(&m_lineCallback);
        m_port = std::make_unique<LinePort>(1);
        m_line = std::make_unique<CNetPHTline>(m_port.get(), 5, 4);
        m_line->SetUp(7);
        m_line->SetState(st::kIdle);
        StudioFixture::SetUp();
        m_phoneLine = HPhoneLine(new CPhoneLine(false));
        m_phoneLine.GetBody()->Release();
        SetPHTline(m_phoneLine, m_line.get());
        PhoneLineOf(m_phoneLine)->AddDirectoryNumber(CPhoneNumber("200"));
        OnPump([&] { s->MapNumberToLine(CPhoneNumber("200"), 5, true); });
        lineManager->BindPhoneLine(HPhoneLineBase(m_phoneLine));
        lineManager->BindStudio(HStudioBase(studio));
        PoolUpdate();
        Settle();
    }
    void TearDown() override {
        StudioFixture::TearDown();
        SetLineEventSink(nullptr);
        m_line->SetPhoneLine(HPhoneLine());
        m_phoneLine.Release();
        m_line.reset();
        m_port.reset();
        g_bCallsEnabled = false;
    }
    // The commands sent to the simulated network since the last call.
    size_t NewCommands() {
        const size_t all = platform::SimNetwork::Instance().Commands(0).size();
        const size_t fresh = all - m_sent;
        m_sent = all;
        return fresh;
    }
    // What the board's driver thread does when the network reports the line's new state.
    void FarEnd(const std::function<void()> change) {
        std::thread driver(change);
        driver.join();
        Settle();
    }

    testing_support::TempRoot m_root;
    CPhoneLineCallback m_lineCallback;
    std::unique_ptr<LinePort> m_port;
    std::unique_ptr<CNetPHTline> m_line;
    HPhoneLine m_phoneLine;
    size_t m_sent = 0;
};

TEST_F(NetworkCallTest, FarEndCallRingsIsAnsweredAndClears) {
    NewCommands();
    FarEnd([&] {
        m_line->SetIncomingCall(11, "5551234", "200");
        m_line->SetState(st::kInRinging);
    });
    OnPump([&] {
        EXPECT_EQ(StateOf(5), LINE_STATE_RINGING);
        EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetPosition(), 5);
        EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetCounters().incoming, 1u);
        EXPECT_EQ(s->GetLineCallerId(5), CRefString("5551234"));
    });
    EXPECT_EQ(NewCommands(), 1u) << "alerting";
    OnPump([&] { s->HandleSelectLine(Handle(producer), 5, 0); });
    Settle();
    OnPump([&] {
        EXPECT_EQ(m_line->GetLineState(), st::kConnected);
        EXPECT_EQ(StateOf(5), LINE_STATE_SPEAKER);
    });
    EXPECT_EQ(NewCommands(), 1u) << "the connect request";
    FarEnd([&] { m_line->SetState(st::kIdle); });
    OnPump([&] {
        EXPECT_EQ(StateOf(5), LINE_STATE_IDLE);
        EXPECT_FALSE(s->GetLine(5)->GetPhoneLine().IsValid());
        EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetPosition(), -1);
        EXPECT_FALSE(PhoneLineOf(m_phoneLine)->GetStudio().IsValid());
        EXPECT_EQ(producer->calls.back(), "state 5 0 0x0100");
    });
    PoolUpdate();
    OnPump([&] { EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("200"))->m_nAvailable, 1); });
}

}  // namespace
}  // namespace calls_test
