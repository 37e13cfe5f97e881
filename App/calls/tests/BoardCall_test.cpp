// A call from the simulated telephone network over the whole board road: the boards of the data
// root's settings, the board manager and its ports' driver threads, a phone line tied to the
// port's line and its audio endpoint registered as start-up does, and the hub's audio system.
// The far end rings, the talent puts the call on air and the far end sees the connect; the
// line's B-channel joins its timeslot to the hybrid; the far end's clear drops the studio line,
// releases the audio and frees the phone line.
#include "HubAudioFixture.h"

#include "NetAccess/NetCardMgr.h"
#include "NetAccess/NetPHTline.h"
#include "NetAccess/tests/BoardTestSupport.h"
#include "calls/NetLineAdapter.h"
#include "calls/PhoneLineCallback.h"
#include "platform/boards/SimNetwork.h"
#include "testing/TempRoot.h"

#include <fstream>

namespace calls_test {
namespace {

using netaccess_test::WaitUntil;
using platform::SimCallState;
using platform::SimNetwork;
namespace st = net_line_state;

constexpr uint32_t kPort = 1;
constexpr uint32_t kBchan = 5;  // line 4 of a T1 port
constexpr int32_t kLineIndex = 4;
constexpr uint16_t kLinePcm = 32 + kLineIndex;  // the second port's streams start at 32
constexpr int32_t kStudioLine = 5;              // the studio line that shows "201"

class BoardCallTest : public HubAudioFixture {
protected:
    void SetUp() override {
        std::ofstream(m_root.Path() / "simboards.conf") << "board T1 ports=2 circuit=PRI\nread-timeout-ms 20\n";
        ASSERT_TRUE(SimNetwork::Instance().ConfigureFromDataRoot());
        netaccess_test::SeedBoard(0, 1, 1);
        netaccess_test::WriteImage(m_root.Path());
        SetLineEventSink(&m_lineCallback);
        HubAudioFixture::SetUp();
        // Start-up's order: the line manager exists before the boards run.
        m_manager = std::make_unique<CNetCardMgr>();
        m_manager->Start();
        ASSERT_EQ(m_manager->GetBoardCount(), 1u);
        m_line = m_manager->GetBoard(0)->GetPort(static_cast<int32_t>(kPort))->GetLine(kLineIndex);
        ASSERT_NE(m_line, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return m_line->GetLineState() == st::kIdle; }));
        ASSERT_TRUE(SimNetwork::Instance().WaitForEventsRead(0, 10000));
        ASSERT_EQ(m_line->GetPcm(), kLinePcm);
        ASSERT_TRUE(m_managers.GetRemoteConMan().RegisterRoute64(m_managers.GetRemoteConMan().AllocDevice(), m_line));

        m_phoneLine = HPhoneLine(new CPhoneLine(false));
        m_phoneLine.GetBody()->Release();
        PhoneLineOf(m_phoneLine)->AddDirectoryNumber(CPhoneNumber("201"));
        SetPHTline(m_phoneLine, m_line);
        PhoneLineOf(m_phoneLine)->SetPosition(-1);
        OnPump([&] { s->MapNumberToLine(CPhoneNumber("201"), kStudioLine, true); });
        lineManager->BindPhoneLine(HPhoneLineBase(m_phoneLine));
        lineManager->BindStudio(HStudioBase(studio));
        PoolUpdate();
        Settle();
        OnPump([&] { ClearCalls(); });
    }
    void TearDown() override {
        // The driver threads go first, so that no line event reaches a pump that is going.
        if (m_manager)
            m_manager->GetBoard(0)->StopPorts();
        HubAudioFixture::TearDown();
        if (m_line != nullptr)
            m_line->SetPhoneLine(HPhoneLine());
        m_phoneLine.Release();
        m_manager.reset();
        SetLineEventSink(nullptr);
    }

    // Waits until the check, run on the pump, answers true.
    bool PumpReaches(const std::function<bool()>& check) {
        return WaitUntil([&] {
            bool reached = false;
            OnPump([&] { reached = check(); });
            return reached;
        });
    }
    static SimCallState FarState() { return SimNetwork::Instance().Channel(0, kPort, kBchan).state; }

    CPhoneLineCallback m_lineCallback;
    std::unique_ptr<CNetCardMgr> m_manager;
    CNetPHTline* m_line = nullptr;
    HPhoneLine m_phoneLine;
};

TEST_F(BoardCallTest, FarEndCallRingsGoesOnAirAndTheFarEndsClearFreesTheLineAndItsAudio) {
    uint32_t bchan = kBchan;
    std::string error;
    ASSERT_TRUE(SimNetwork::Instance().Ring(0, kPort, &bchan, "201", "5551234", false, &error)) << error;
    ASSERT_TRUE(PumpReaches([&] { return StateOf(kStudioLine) == LINE_STATE_RINGING; }));
    OnPump([&] {
        EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetPosition(), kStudioLine);
        EXPECT_EQ(s->GetLineCallerId(kStudioLine), CRefString("5551234"));
        ASSERT_FALSE(talent->calls.empty());
        EXPECT_EQ(talent->calls.front(), "ring " + std::to_string(kStudioLine));
    });
    ASSERT_TRUE(WaitUntil([] { return FarState() == SimCallState::kInAlerting; })) << "the ring was alerted";

    OnPump([&] { s->HandleSelectLine(Handle(talent), kStudioLine, 0); });
    ASSERT_TRUE(WaitUntil([] { return FarState() == SimCallState::kInConnected; })) << "the far end saw the connect";
    ASSERT_TRUE(PumpReaches([&] { return StateOf(kStudioLine) == LINE_STATE_ON_AIR; }));
    EXPECT_EQ(m_line->GetLineState(), st::kConnected);
    // The board reports the B-channel; the line's timeslot is joined to hybrid 0's.
    ASSERT_TRUE(WaitUntil([] { return !Crosspoints(0).empty(); })) << "the call's audio reached the hybrid";
    EXPECT_EQ(Crosspoints(0), Points({{kLinePcm, 5}}));
    PoolUpdate();
    OnPump([&] { EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("201"))->m_nAvailable, 0); });

    ASSERT_TRUE(SimNetwork::Instance().Clear(0, kPort, &bchan, 16, &error)) << error;
    ASSERT_TRUE(PumpReaches([&] { return StateOf(kStudioLine) == LINE_STATE_IDLE; }));
    ASSERT_TRUE(WaitUntil([&] { return m_line->GetLineState() == st::kIdle; }));
    EXPECT_EQ(m_line->GetLastCause(), 16);
    ASSERT_TRUE(WaitUntil([] { return FarState() == SimCallState::kIdle; })) << "the hub released the call";
    EXPECT_TRUE(WaitUntil([] { return Crosspoints(0).empty(); })) << "the hybrid was released";
    EXPECT_EQ(SimNetwork::Instance().Channel(0, kPort, kBchan).lastCause, 16);
    OnPump([&] {
        EXPECT_FALSE(s->GetLine(kStudioLine)->GetPhoneLine().IsValid());
        EXPECT_EQ(PhoneLineOf(m_phoneLine)->GetPosition(), -1);
        EXPECT_FALSE(PhoneLineOf(m_phoneLine)->GetStudio().IsValid());
        ASSERT_FALSE(talent->calls.empty());
        EXPECT_EQ(talent->calls.back(), "state 5 0 0x0100");
    });
    PoolUpdate();
    OnPump([&] { EXPECT_EQ(lineManager->FindEntry(CPhoneNumber("201"))->m_nAvailable, 1); });
}

}  // namespace
}  // namespace calls_test
