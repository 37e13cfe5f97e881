// CAppDir: the pumped button messages, the mapping of console buttons to studio lines, the dial
// keys, the refresh, and the requests of other hubs' director proxies.
#include "directors/AppDir.h"

#include "calls/Application.h"
#include "calls/PumpThread.h"
#include "calls/Studio.h"
#include "calls/StudioLine.h"
#include "directors/DeviceRequests.h"
#include "directors/DirectorRequests.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/ObjectRef.h"
#include "objects/interfaces/ApplicationMessages.h"

// Carries a director's button presses to their effect on the "CApplication" pump, and turns other
// hubs' proxy requests into the same interface calls a local console makes. Dispatch(CAppMsg*)
// runs each posted message through DispatchOnPump and then drops the reference its posting took.
// DispatchOnPump first tries RunOwnButton, which changes the director's own state (handset,
// speaker, mute, dial keys, refresh, detach). It then tries PassButtonToStudio, which hands the
// request to the studio with this director's handle. Console line and column numbers are remapped
// to the studio's numbering before the studio sees them.
TRACE_MODULE_OF(trace_modules::kAppDir);

namespace {

// Studio lines as a console numbers them: twelve rows in each of two columns.
constexpr int32_t kRows = 12;

int32_t IntField(const CMessage& request, const char* tag) { return request.GetInt(MakeTag(tag)); }

// The fields of a director request that are checked, each read once, so that what is checked is
// what is carried out even when a record repeats a tag.
struct CheckedFields {
    // All three fields are read up front, even for requests that use none of them, and Dispatch
    // passes these copies rather than reading the record again.
    explicit CheckedFields(const CMessage& request)
        : line(IntField(request, "LINE")),
          column(IntField(request, "COL_")),
          text(request.GetString(MakeTag("TEXT"))) {}

    // The line, column and text that the request carries are those a console can have sent.
    bool Fit(int32_t id) const {
        using namespace device_fields;
        // Only line button, hold, drop and text requests have checked fields; every other id
        // passes, and its key or flag fields are read later as they come.
        switch (id) {
        case kLineButtonRequest:
            return IsLine(line) && IsColumn(column);
        case kHoldButtonRequest:
        case kDropButtonRequest:
            // -1 names no column: every line, as a producer's ready hold presses it.
            return column == kNoColumn || IsColumn(column);
        // A text may name no line (-1); it must fit the field CAppDirProxy::Text cuts to, so that
        // proxy's requests pass while a longer text is refused.
        case kTextRequest:
            return (line == -1 || IsLine(line)) && TextFits(text, kTextChars);
        default:
            return true;
        }
    }

    const int32_t line;
    const int32_t column;
    const char* const text;
};

}  // namespace

bool CAppDir::Dispatch(CAppMsg* message) {
    CHECK_ON_PUMP();
    // Any other message type still falls through to the release below, so the posting's reference
    // is always given back.
    if (message->GetType() == kAppButtonMsgType)
        DispatchOnPump(*static_cast<CAppButtonMsg*>(message));
    // The reference its posting took; the director may go with it.
    Release();
    return true;
}

void CAppDir::DispatchOnPump(const CAppButtonMsg& message) {
    TRACE_INFO("->>-CAppDir::Dispatch()\n");
    // This is cleared before the attached check, so a refresh that arrives after the studio was
    // left still lets UpdateAll post the next one.
    if (message.GetId() == MSG_RECONNECT)
        m_bRefreshWaiting = false;
    if (m_pStudio == nullptr) {
        TRACE_ERROR("-<<-CAppDir::Dispatch(): Not attached to anything! Msg ignored!\n");
        return;
    }
    if (!RunOwnButton(message) && !PassButtonToStudio(message)) {
        TRACE_ERROR("-<<-CAppDir::Dispatch: Unknown message!!! (%d)\n", message.GetId());
        return;
    }
    TRACE_INFO("-<<-CAppDir::Dispatch()\n");
}

bool CAppDir::RunOwnButton(const CAppButtonMsg& message) {
    switch (message.GetId()) {
    case MSG_SET_MODE:
        TRACE_INFO("CAppDir::Dispatch: MSG_SET_MODE\n");
        TRACE_INFO("CAppDir::Dispatch: MSG_SET_MODE: Add code here!\n");
        TRACE_ASSERT(false);
        return true;
    case MSG_RECONNECT:
        TRACE_INFO("CAppDir::Dispatch: MSG_RECONNECT\n");
        OnReconnect();
        return true;
    case MSG_SELECT_LINE_C:
        TRACE_INFO("CAppDir::Dispatch: MSG_SELECT_LINE_C\n");
        OnSelectLine(message.GetLine(), message.GetColumn());
        return true;
    case MSG_DROP_C:
        TRACE_INFO("CAppDir::Dispatch: MSG_DROP_C\n");
        // A drop button is not a hang-up, so a talent's lines are not sent back to the hybrid; -1
        // names no line.
        DropActive(false, MapColumn(message.GetColumn()), -1);
        return true;
    case MSG_SPEAKER:
        TRACE_INFO("CAppDir::Dispatch: MSG_SPEAKER\n");
        Handsfree();
        return true;
    case MSG_HANDSET:
        TRACE_INFO("CAppDir::Dispatch: MSG_HANDSET \n");
        // Only a handset state of 1 counts as up; any other value is taken as down.
        OnHandset(message.GetHandsetState() == 1);
        return true;
    case MSG_MUTE:
        TRACE_INFO("CAppDir::Dispatch: MSG_MUTE\n");
        // Mute is kept by the director alone and never reaches the studio; OnReconnect shows it
        // again.
        m_bMute = !m_bMute;
        Relay(DeviceNotification::Indicator(DeviceNotificationKind::Mute, m_bMute));
        return true;
    case MSG_DIAL_KEY:
        TRACE_INFO("CAppDir::Dispatch: MSG_DIAL_KEY '%c'\n", static_cast<char>(message.GetValue()));
        OnDialKey(static_cast<char>(message.GetValue()));
        return true;
    // The studio is left only if no device is left by the time this message is dispatched.
    case kDetachMessage:
        DetachFromStudioOnPump();
        return true;
    default:
        return false;
    }
}

bool CAppDir::PassButtonToStudio(const CAppButtonMsg& message) {
    const HCallDirector self = Self();
    switch (message.GetId()) {
    case MSG_HOLD_C:
        TRACE_INFO("CAppDir::Dispatch: MSG_HOLD_C\n");
        m_pStudio->HandleHoldActive(self, MapColumn(message.GetColumn()));
        return true;
    case MSG_NEXT:
        TRACE_INFO("CAppDir::Dispatch: MSG_NEXT\n");
        m_pStudio->HandleNext(self);
        return true;
    case MSG_BUSY_ALL:
        TRACE_INFO("CAppDir::Dispatch: MSG_BUSY_ALL\n");
        m_pStudio->HandleToggleBusyAll(self);
        return true;
    case MSG_RECORD:
        TRACE_INFO("CAppDir::Dispatch: MSG_RECORD\n");
        m_pStudio->HandleToggleRecord(self);
        return true;
    case MSG_DELAY_DUMP:
        TRACE_INFO("CAppDir::Dispatch: MSG_DELAY_DUMP\n");
        m_pStudio->HandleDelayDump(self, message.GetValue() != 0);
        return true;
    case MSG_TRANSFER:
        TRACE_INFO("CAppDir::Dispatch: MSG_TRANSFER\n");
        m_pStudio->HandleTransfer(self);
        return true;
    case MSG_POST_TEXT:
        TRACE_INFO("CAppDir::Dispatch: MSG_POST_TEXT\n");
        m_pStudio->HandlePostText(self, static_cast<int32_t>(message.GetSecondValue()), message.GetLine(),
                                  message.GetText());
        return true;
    default:
        return false;
    }
}

void CAppDir::OnSelectLine(int32_t line, int32_t column) {
    if (m_bWideStudio && line >= kRows) {
        line -= kRows;
        column += 2;
    } else if (!m_bWideStudio && column >= 2) {
        column -= 2;
        line += kRows;
    }
    if (m_pStudio != nullptr)
        m_pStudio->HandleSelectLine(Self(), line, column);
}

// Only a narrow studio folds columns 2 and 3 onto 0 and 1 (3 becomes 1); -1, naming no column, is
// unchanged.
int32_t CAppDir::MapColumn(int32_t column) const { return !m_bWideStudio && column >= 2 ? column - 2 : column; }

void CAppDir::OnDialKey(char key) {
    // A key does nothing unless the studio returns a line for the seized index.
    CStudioLine* line = m_pStudio != nullptr ? m_pStudio->GetLine(m_nSeizedLine) : nullptr;
    if (line == nullptr)
        return;
    Relay(DeviceNotification::DialKey(key));
    // Any accepted key clears the flag, so only the first key since it was last set can ask for an
    // outside line.
    const bool firstKey = m_bFirstKey;
    m_bFirstKey = false;
    // If that first key is the studio's outside-line key and the line allows it, the call is
    // dropped and the studio asked for an outside line instead of the key being dialed; the same
    // key pressed second is simply dialed.
    if (firstKey && line->CanRequestOutsideLine() && key == m_pStudio->GetOutsideLineKey()) {
        line->GetPhoneLine().Drop();
        m_pStudio->CDRequestOutsideLine(Self(), m_nSeizedLine);
        return;
    }
    line->SendDialKey(key);
}

// The studio sends every line's state to this director first; the mute, record, busy-all and
// speaker indicators follow.
void CAppDir::OnReconnect() {
    CHECK_ON_PUMP();
    if (m_pStudio == nullptr)
        return;
    m_pStudio->UpdateAllLines(Self());
    Relay(DeviceNotification::Indicator(DeviceNotificationKind::Mute, m_bMute));
    Relay(DeviceNotification::Record(m_pStudio->IsRecording() ? 1 : 0));
    SetBusyAll(m_pStudio->IsBusyAll());
    Relay(DeviceNotification::Indicator(DeviceNotificationKind::Speaker, m_bSpeaker));
}

// Devices are read again because one may have attached after the detach message was posted;
// m_pStudio is cleared before Detach so anything called during Detach finds the director
// unattached.
void CAppDir::DetachFromStudioOnPump() {
    const Devices devices = GetDevices();
    if (devices.own.IsValid() || devices.second.IsValid() || m_pStudio == nullptr)
        return;
    CStudio* studio = m_pStudio;
    m_pStudio = nullptr;
    studio->Detach(Self());
}

// Each request is passed to the same interface method a local console uses, except text; a request
// whose checked fields don't fit is traced and dropped.
void CAppDir::Dispatch(CMessage& request) {
    const CheckedFields fields(request);
    if (!fields.Fit(static_cast<int32_t>(request.GetId()))) {
        TRACE_ERROR("CAppDir(%s)::Dispatch: Request %u refused: a field is out of range!\n",
                    static_cast<const char*>(m_name), request.GetId());
        return;
    }
    switch (static_cast<int32_t>(request.GetId())) {
    case kUpdateAllRequest:
        return UpdateAll();
    case kLineButtonRequest:
        return LineButton(fields.line, fields.column);
    case kHoldButtonRequest:
        return HoldButton(fields.column);
    case kDropButtonRequest:
        return DropButton(fields.column);
    case kDialKeyRequest:
        return DialKey(static_cast<char>(IntField(request, "KEY_")));
    case kHandsetRequest:
        return Handset(IntField(request, "UP__") != 0);
    case kNextRequest:
        return NextButton();
    case kSpeakerRequest:
        return SpeakerButton();
    case kBusyAllRequest:
        return BusyAllButton();
    case kRecordRequest:
        return RecordButton();
    case kDelayDumpRequest:
        return DelayDumpButton(IntField(request, "DOWN") != 0);
    case kTransferRequest:
        return TransferButton();
    case kMuteRequest:
        return MuteButton();
    case kSetModeRequest:
        // The flag goes to SetModeNegated as sent; CAppDirProxy::SetMode has already negated it.
        return SetModeNegated(IntField(request, "ON__") != 0);
    case kTextRequest:
        // The text goes straight to this director's own devices from the service thread, neither
        // posted nor shown to the studio.
        return Relay(DeviceNotification::Text(IntField(request, "TTYP"), fields.text, fields.line));
    case kDetachDeviceRequest:
        return DetachDirDevice(HDirDeviceBase(GetObjectRef(request, MakeTag("DDEV"))));
    default:
        TRACE_ERROR("CAppDir::Dispatch: Uknown proxy request!\n");
        TRACE_ASSERT(false);
        return;
    }
}
