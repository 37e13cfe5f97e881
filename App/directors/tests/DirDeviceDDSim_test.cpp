// The desk simulator's script on an injected clock: it takes a ringing call before a held one,
// readies a screened call only once the step delay has passed, keeps dropping a held caller until
// its line goes idle, and in ready-hold mode holds a call from ready hold for the producer.
#include "ButtonRecorder.h"

#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "directors/DirDeviceDDSim.h"
#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

namespace directors_test {
namespace {

using Texts = std::vector<std::string>;

// No pump runs: the test's thread stands in for the director's.
class DeskSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = new CDirDeviceDDSim("desk");
        director = new ButtonRecorder();
        sim->AttachAppDir(HAppDirBase(static_cast<CAppDirBase*>(director)));
    }
    void TearDown() override {
        sim->AttachAppDir(HAppDirBase());
        sim->Release();
        director->Release();
    }

    const CThreadRole::CHold m_pump{ApplicationThread()};
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    CDirDeviceDDSim* sim = nullptr;
    ButtonRecorder* director = nullptr;
};

TEST_F(DeskSimulatorTest, ScreensARingingCallBeforeAHeldOneAndReadiesItAfterTheStepDelay) {
    sim->Notify(DeviceNotification::LineState(0, 0, LINE_STATE_HOLD, 0));
    sim->Notify(DeviceNotification::LineState(1, 0, LINE_STATE_RINGING, 0));
    sim->DoWork();
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kScreening);
    EXPECT_EQ(director->Take(), (Texts{"handset 1", "next"}));

    // The call reaches the handset, which restarts the step timer.
    clock.Advance(4000);
    sim->Notify(DeviceNotification::LineState(1, 0, LINE_STATE_HANDSET, 0));
    EXPECT_EQ(sim->GetHandsetLine(), 1);
    clock.Advance(9999);
    sim->DoWork();
    EXPECT_TRUE(director->Take().empty());
    clock.Advance(1);
    sim->DoWork();
    EXPECT_EQ(director->Take(), Texts{"hold 1"});
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kWaiting);
}

TEST_F(DeskSimulatorTest, DropsAHeldCallerAtEveryStepUntilItsLineGoesIdle) {
    sim->Notify(DeviceNotification::LineState(2, 0, LINE_STATE_HOLD, 0));
    sim->DoWork();
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kDroppingHeld);
    EXPECT_EQ(director->Take(), (Texts{"handset 1", "next"}));
    sim->Notify(DeviceNotification::LineState(2, 0, LINE_STATE_HANDSET, 0));
    clock.Advance(10000);
    sim->DoWork();
    sim->DoWork();
    EXPECT_EQ(director->Take(), (Texts{"drop 0", "drop 0"}));

    // The caller is gone: the script waits again, and with nothing to do hangs up.
    sim->Notify(DeviceNotification::LineState(2, 0, LINE_STATE_IDLE, 0));
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kWaiting);
    EXPECT_EQ(sim->GetHandsetLine(), -1);
    sim->DoWork();
    EXPECT_EQ(director->Take(), Texts{"handset 0"});
}

TEST_F(DeskSimulatorTest, InReadyHoldModeHoldsACallFromReadyHoldForTheProducer) {
    sim->SetReadyHoldMode(true);
    sim->Notify(DeviceNotification::LineState(3, 0, LINE_STATE_RINGING, 0));
    sim->DoWork();
    EXPECT_TRUE(director->Take().empty());

    sim->Notify(DeviceNotification::LineState(4, 1, LINE_STATE_READY_HOLD_NEXT, 0));
    sim->DoWork();
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kHoldingFromReady);
    EXPECT_EQ(director->Take(), Texts{"next"});
    clock.Advance(9000);
    sim->DoWork();
    EXPECT_TRUE(director->Take().empty());
    clock.Advance(1000);
    sim->DoWork();
    EXPECT_EQ(director->Take(), Texts{"hold 0"});
    EXPECT_EQ(sim->GetScript(), CDirDeviceDDSim::kWaiting);
}

TEST_F(DeskSimulatorTest, RefusesLinesBeyondItsTwelveAndTracesUnknownStates) {
    testing_support::TraceCapture trace({kTraceErrorModule, trace_modules::kDirDeviceDd.number});
    sim->Notify(DeviceNotification::LineState(12, 0, LINE_STATE_RINGING, 0));
    sim->Notify(DeviceNotification::LineState(-1, 0, LINE_STATE_RINGING, 0));
    EXPECT_FALSE(sim->FindLineInState(LINE_STATE_RINGING));
    EXPECT_EQ(trace.Count("Assert failed!"), 2);

    sim->Notify(DeviceNotification::LineState(5, 2, LINE_STATE_RESERVED, 0));
    EXPECT_EQ(trace.Count("[l5,c2]: ERROR: Unknown line state!"), 1);
    EXPECT_TRUE(sim->FindLineInState(LINE_STATE_RESERVED));
}

}  // namespace
}  // namespace directors_test
