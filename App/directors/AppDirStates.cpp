// CAppDir: the handset/speaker state machine, where a selected line goes, connecting a line to the
// director's own device, and dropping the active line.
#include "directors/AppDir.h"

#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "calls/Studio.h"
#include "calls/StudioLine.h"
#include "foundation/Trace.h"

// Runs a director's handset/speaker state machine on the "CApplication" pump and decides where a
// studio line's audio goes. OnHandset and Handsfree pick the next state from the current one;
// SetState records it, sets the speaker flag and, for each known pair of old and new state, relays
// the indicators and asks the studio to move its lines' audio or drop the active line.
// GetConnectTarget and ConnectLine read the same state to route a line to the handset, the speaker
// or, for an idle talent, the hybrid. ConnectToDevice connects the line to the own device's audio
// endpoint.
TRACE_MODULE_OF(trace_modules::kAppDir);

namespace {

const char* StateName(int32_t state) {
    switch (state) {
    case CAppDir::kIdle:
        return "IDLE";
    case CAppDir::kHandset:
        return "HANDSET";
    case CAppDir::kSpeaker1:
        return "SPEAKER1";
    case CAppDir::kSpeaker2:
        return "SPEAKER2";
    default:
        return "UNKNOWN";
    }
}

}  // namespace

// A repeated state or an unattached director changes nothing, not even the speaker flag.
void CAppDir::SetState(State state) {
    CHECK_ON_PUMP();
    const char* name = m_name;
    const unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    TRACE_INFO("->>-CAppDir(%s,%X)::SetState()\n", name, address);
    if (state == m_nState) {
        TRACE_INFO("-<<-CAppDir(%s,%X)::SetState(%d): State has not changed. Ignored!\n", name, address, state);
        return;
    }
    if (m_pStudio == nullptr) {
        TRACE_INFO("-<<-CAppDir(%s,%X)::SetState(%d): Not attached. Ignored!\n", name, address, state);
        return;
    }
    const State old = m_nState;
    m_nState = state;
    // The refresh shows the speaker as the state has it.
    m_bSpeaker = state == kSpeaker1 || state == kSpeaker2;
    TRACE_INFO("CAppDir(%s,%X)::SetState(%d): %s -> %s\n", name, address, state, StateName(old), StateName(state));
    // State pairs not listed below, such as SPEAKER1 to IDLE, only record the state and the
    // speaker flag.
    const HCallDirector self = Self();
    // Leaving idle moves a talent's lines from the hybrid to this director.
    if (old == kIdle && state == kHandset) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Handset, true));
        if (m_bTalent)
            m_pStudio->UpdateLinesHybridToDirector(self);
    } else if (old == kIdle && state == kSpeaker2) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Speaker, true));
        if (m_bTalent)
            m_pStudio->UpdateLinesHybridToDirector(self);
    } else if (old == kHandset && state == kIdle) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Handset, false));
        // Going idle is a hang-up in column 0 with no line named, which for a talent first sends
        // its lines back to the hybrid.
        DropActive(true, 0, -1);
    } else if (old == kHandset && state == kSpeaker1) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Handset, false));
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Speaker, true));
        m_pStudio->UpdateLinesHandsetToSpeaker(self);
    } else if ((old == kSpeaker1 || old == kSpeaker2) && state == kHandset) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Speaker, false));
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Handset, true));
        m_pStudio->UpdateLinesSpeakerToHandset(self);
    } else if (old == kSpeaker2 && state == kIdle) {
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Speaker, false));
        DropActive(true, 0, -1);
    }
    TRACE_INFO("-<<-CAppDir(%s,%X)::SetState()\n", name, address);
}

void CAppDir::OnHandset(bool up) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CAppDir::Handset()\n");
    m_bHandsetUp = up;
    TRACE_INFO(up ? "CAppDir::Handset UP\n" : "CAppDir::Handset DOWN\n");
    // Up from IDLE or SPEAKER2 takes the handset; up in SPEAKER1 changes nothing. Down from
    // HANDSET goes idle, and down in IDLE or SPEAKER1 goes to SPEAKER2.
    if (up && (m_nState == kIdle || m_nState == kSpeaker2))
        SetState(kHandset);
    else if (!up && m_nState == kHandset)
        SetState(kIdle);
    else if (!up && (m_nState == kIdle || m_nState == kSpeaker1))
        SetState(kSpeaker2);
    TRACE_INFO("-<<-CAppDir::Handset()\n");
}

void CAppDir::Handsfree() {
    CHECK_ON_PUMP();
    // The speaker key cycles IDLE to SPEAKER2 to IDLE, and HANDSET to SPEAKER1 to HANDSET, so
    // SPEAKER1 is the speaker taken over from the handset.
    switch (m_nState) {
    case kIdle:
        return SetState(kSpeaker2);
    case kHandset:
        return SetState(kSpeaker1);
    case kSpeaker1:
        return SetState(kHandset);
    case kSpeaker2:
        return SetState(kIdle);
    }
}

// Turns the speaker on but never off; a speaker state is left as it is.
void CAppDir::EnableHandsfree() {
    CHECK_ON_PUMP();
    if (m_nState == kIdle)
        SetState(kSpeaker2);
    else if (m_nState == kHandset)
        SetState(kSpeaker1);
}

int32_t CAppDir::GetConnectTarget() {
    CHECK_ON_PUMP();
    switch (m_nState) {
    case kIdle:
        // An idle talent's lines stay on the hybrid, while an idle producer's go to the speaker.
        if (m_bTalent) {
            TRACE_INFO("-<<-CCallDirGroup::GetConnectTarget(): CONNECT_HYBRID\n");
            return CONNECT_HYBRID;
        }
        TRACE_INFO("-<<-CCallDirGroup::GetConnectTarget(): CONNECT_SPEAKER\n");
        return CONNECT_SPEAKER;
    case kHandset:
        TRACE_INFO("-<<-CCallDirGroup::GetConnectTarget(): CONNECT_HANDSET\n");
        return CONNECT_HANDSET;
    case kSpeaker1:
    case kSpeaker2:
        TRACE_INFO("-<<-CCallDirGroup::GetConnectTarget(): CONNECT_SPEAKER\n");
        return CONNECT_SPEAKER;
    }
    // Reached only for a state outside the four known ones.
    TRACE_ERROR("-<<-CCallDirGroup::GetConnectTarget(): CONNECT_UNKNOWN\n");
    return CONNECT_UNKNOWN;
}

void CAppDir::ConnectLine(CStudioLine& line) {
    CHECK_ON_PUMP();
    const int32_t row = line.GetIndex();
    TRACE_INFO("->>-CCallDirGroup[%s,%X]::ConnectLine(row=%d)\n", static_cast<const char*>(m_name),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), row);
    if (!line.IsMapped()) {
        TRACE_INFO("-<<-CCallDirGroup::ConnectLine(row=%d): Line is not valid!\n", row);
        return;
    }
    switch (m_nState) {
    case kIdle:
        // An idle producer's speaker is switched on first, so the state matches the speaker
        // connection; an idle talent's line is not connected here.
        if (!m_bTalent) {
            EnableHandsfree();
            ConnectToHandsfree(line);
        }
        break;
    case kHandset:
        ConnectToHandset(line);
        break;
    case kSpeaker1:
    case kSpeaker2:
        ConnectToHandsfree(line);
        break;
    }
    TRACE_INFO("-<<-CCallDirGroup::ConnectLine(row=%d)\n", row);
}

void CAppDir::ConnectToHandset(CStudioLine& line) { ConnectToDevice(line, true); }

void CAppDir::ConnectToHandsfree(CStudioLine& line) { ConnectToDevice(line, false); }

void CAppDir::ConnectToDevice(CStudioLine& line, bool handset) {
    const char* kind = handset ? "Handset" : "Handsfree";
    TRACE_INFO("CAppDir::GetRoute64!\n");
    Route64* route = GetRoute64();
    // Without the own device's audio endpoint the line is neither connected nor owned.
    if (route == nullptr)
        return;
    const int32_t row = line.GetIndex();
    TRACE_INFO("----CDHW::ConnectTo%s(row=%d): Connect line!\n", kind, row);
    const uint16_t code = handset ? (line.IsLocked() ? LINE_STATE_HANDSET_LOCKED : LINE_STATE_HANDSET)
                                  : (line.IsLocked() ? LINE_STATE_SPEAKER_LOCKED : LINE_STATE_SPEAKER);
    const HCallDirector self = Self();
    const bool connected = line.ConnectAudio(route, self, 0, code, true);
    // The director owns the line even when ConnectAudio fails, but the line's state is resent only
    // after a successful connection.
    line.SetOwner(self);
    if (connected)
        UpdateLine(row);
    TRACE_INFO("-<<-CDHW::ConnectTo%s(row=%d)\n", kind, row);
}

void CAppDir::DropActive(bool hangUp, int32_t column, int32_t line) {
    CHECK_ON_PUMP();
    if (m_pStudio == nullptr) {
        TRACE_INFO("CCallDirGroup::DropActive: No studio!\n");
        return;
    }
    const HCallDirector self = Self();
    // A talent's lines go back to the hybrid only on a hang-up, before the studio drops the active
    // line.
    if (m_bTalent && hangUp)
        m_pStudio->UpdateLinesBackToHybrid(self, column);
    m_pStudio->HandleDropActive(self, hangUp, column, line);
}
