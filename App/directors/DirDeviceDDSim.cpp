// CDirDeviceDDSim: the desk simulator's line states and script steps.
#include "directors/DirDeviceDDSim.h"

#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "foundation/Trace.h"

#include <algorithm>
#include <cstdint>

TRACE_MODULE_OF(trace_modules::kDirDeviceDd);

namespace {

// The states of which the script takes no notice.
bool IsQuietState(int32_t code) {
    // Besides these states, only Idle and Handset are acted on. LineState traces any other code as
    // unknown, after it has already been stored.
    switch (code) {
    case LINE_STATE_INVALID:
    case LINE_STATE_RINGING:
    case LINE_STATE_HOLD:
    case LINE_STATE_READY_HOLD:
    case LINE_STATE_READY_HOLD_NEXT:
    case LINE_STATE_TALENT_HOLD:
    case LINE_STATE_ON_AIR:
    case LINE_STATE_ON_AIR_LOCKED:
    case LINE_STATE_HANDSET_LOCKED:
    case LINE_STATE_SPEAKER:
    case LINE_STATE_SPEAKER_LOCKED:
    case LINE_STATE_USED_ELSEWHERE:
    case LINE_STATE_BUSY_ALL:
    case LINE_STATE_SHARED_UNAVAILABLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

CDirDeviceDDSim::CDirDeviceDDSim(const char* name) : CDirDevice(name) {}

bool CDirDeviceDDSim::FindLineInState(int32_t code) const {
    return std::find(m_lineStates.begin(), m_lineStates.end(), code) != m_lineStates.end();
}

// All kinds other than LineState are dropped, including texts and indicators.
void CDirDeviceDDSim::Notify(const DeviceNotification& notification) {
    if (notification.kind == DeviceNotificationKind::LineState)
        LineState(notification.line, notification.column, notification.state);
}

// A line outside 0 to 11 is asserted and dropped before it can index the array. The state is
// stored before any branching, so FindLineInState sees quiet states too. Idle on a line other than
// the handset line is only stored. A Handset state restarts the step timer, so the next press
// waits a full kStepDelayMs.
void CDirDeviceDDSim::LineState(int32_t line, int32_t column, int32_t state) {
    CHECK_ON_PUMP();
    if (line < 0 || line >= kLines) {
        TRACE_ASSERT(line >= 0 && line < kLines);
        return;
    }
    m_lineStates[static_cast<size_t>(line)] = state;
    if (state == LINE_STATE_IDLE) {
        if (line != m_nHandsetLine)
            return;
        TRACE_INFO("CDirDeviceDDSim::LineState: Caller drop: Idle!\n");
        m_nHandsetLine = -1;
        m_nScript = kWaiting;
        return;
    }
    if (state == LINE_STATE_HANDSET) {
        TRACE_INFO("CDirDeviceDDSim::LineState: Handset!\n");
        m_nHandsetLine = line;
        m_stepTimer.Start();
        return;
    }
    if (IsQuietState(state))
        return;
    const CRefString name = GetName();
    TRACE_ERROR("CallDirector(%s,%X) [l%d,c%d]: ERROR: Unknown line state!\n", static_cast<const char*>(name),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), line, column);
}

// A running script only waits out its step. In ready-hold mode with no line in ReadyHold or
// ReadyHoldNext, nothing happens. Otherwise the timer is restarted before Next is pressed, so
// FinishStep will wait 10 s before holding the caller.
void CDirDeviceDDSim::DoWork() {
    CHECK_ON_PUMP();
    if (m_nScript != kWaiting) {
        FinishStep();
        return;
    }
    if (m_bReadyHoldMode) {
        if (!FindLineInState(LINE_STATE_READY_HOLD) && !FindLineInState(LINE_STATE_READY_HOLD_NEXT))
            return;
        TRACE_INFO("CDirDeviceDDSim::DoWork: Get from ReadyHold!\n");
        m_stepTimer.Start();
        m_nScript = kHoldingFromReady;
        NextButton();
        return;
    }
    StartScreening();
}

// Ringing is checked before Hold. With neither present, the handset is put down and the script
// stays kWaiting. Otherwise the timer starts before the handset and Next presses, so the step's
// delay counts from them.
void CDirDeviceDDSim::StartScreening() {
    if (FindLineInState(LINE_STATE_RINGING)) {
        TRACE_INFO("CDirDeviceDDSim::DoWork: Next!\n");
        m_nScript = kScreening;
    } else if (FindLineInState(LINE_STATE_HOLD)) {
        TRACE_INFO("CDirDeviceDDSim::DoWork: Hold Next!\n");
        m_nScript = kDroppingHeld;
    } else {
        Handset(false);
        return;
    }
    m_stepTimer.Start();
    Handset(true);
    NextButton();
}

// Nothing happens until 10000 ms have passed since the last Start. kScreening presses hold column
// 1 and kHoldingFromReady presses hold column 0, and both return to kWaiting. kDroppingHeld leaves
// the script unchanged, so it returns to kWaiting only when LineState reports the handset line
// idle.
void CDirDeviceDDSim::FinishStep() {
    if (m_stepTimer.Elapsed() < kStepDelayMs)
        return;
    switch (m_nScript) {
    case kScreening:
        TRACE_INFO("CDirDeviceDDSim::DoWork: Finished screening called. Ready hold!\n");
        HoldButton(1);
        m_nScript = kWaiting;
        return;
    case kDroppingHeld:
        // Pressed again at every step until the handset line reports the caller gone.
        TRACE_INFO("CDirDeviceDDSim::DoWork: We got caller's address.  Drop caller!\n");
        DropButton(0);
        return;
    case kHoldingFromReady:
        TRACE_INFO("CDirDeviceDDSim::DoWork: Put caller on hold for producer!\n");
        HoldButton(0);
        m_nScript = kWaiting;
        return;
    case kWaiting:
        return;
    }
}
