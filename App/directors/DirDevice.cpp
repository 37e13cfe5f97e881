// CDirDevice: the device requests of other hubs and the button upcalls.
#include "directors/DirDevice.h"

#include "directors/DeviceRequests.h"
#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "foundation/RecordTag.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kDirDevice);

namespace {

int32_t IntField(const CMessage& request, const char* tag) { return request.GetInt(MakeTag(tag)); }
bool FlagField(const CMessage& request, const char* tag) { return IntField(request, tag) != 0; }
// A missing text reads as none.
const char* TextField(const CMessage& request, const char* tag) { return request.GetString(MakeTag(tag)); }

bool TextFits(const CMessage& request, const char* tag, uint32_t most) {
    const char* text = TextField(request, tag);
    return text == nullptr || std::strlen(text) <= most;
}

// The line, column, state and text fields that the request's id carries are those a console
// can show.
bool FieldsFit(const CMessage& request, int32_t id) {
    using namespace device_fields;
    switch (id) {
    case kDeviceLineState:
        return IsLine(IntField(request, "LINE")) && IsColumn(IntField(request, "COL_")) &&
               IntField(request, "STAT") >= 0 && IntField(request, "STAT") <= kMostLineState;
    case kDeviceSeizeLine:
        return IsLine(IntField(request, "LINE")) && IsColumn(IntField(request, "COL_"));
    case kDeviceRingLine:
    case kDeviceDropLine:
        return IsLine(IntField(request, "LINE")) && TextFits(request, "CLID", kCallerIdChars);
    case kDeviceAnswerLine:
    case kDeviceSelectLine:
        return IsLine(IntField(request, "LINE")) && IsColumn(IntField(request, "COL_")) &&
               TextFits(request, "CLID", kCallerIdChars);
    case kDeviceShowChange:
        return TextFits(request, "OLD_", kShowNameChars) && TextFits(request, "NEW_", kShowNameChars);
    case kDeviceText:
        // A text for the whole console names no line.
        return (IntField(request, "LINE") == -1 || IsLine(IntField(request, "LINE"))) &&
               TextFits(request, "TEXT", kTextChars);
    default:
        return true;
    }
}

}  // namespace

CDirDevice::CDirDevice(const char* name) : m_name(name) {}

CDirDevice::~CDirDevice() = default;

void CDirDevice::Dispatch(CMessage& request) {
    const int32_t id = static_cast<int32_t>(request.GetId());
    if (id < kDeviceGetName || id > kDeviceText)
        return;
    if (!FieldsFit(request, id)) {
        TRACE_ERROR("CDirDevice(%s)::Dispatch: Request %d refused: a field does not fit a console!\n",
                    static_cast<const char*>(m_name), id);
        return;
    }
    if (id == kDeviceGetName)
        ServeName(request);
    else if (id == kDeviceGetRoute64)
        ServeRoute(request);
    else if (id == kDeviceText)
        ServeText(request);
    else
        ServeNotification(request);
}

void CDirDevice::ServeName(const CMessage& request) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    const CRefString name = GetName();
    if (!reply.SetString(MakeTag("NAME"), name))
        TRACE_ERROR("CDirDevice::Dispatch: Unable to add the name!\n");
    if (!SendResult(reply))
        TRACE_ERROR("CDirDevice::Dispatch: Unable to send result!\n");
}

void CDirDevice::ServeRoute(const CMessage& request) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    uint32_t reference[3] = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
    if (const Route64* route = GetRoute64(); route != nullptr) {
        const NodeAddress address = route->GetNodeAddress();
        reference[0] = address.GetHost().GetValue();
        reference[1] = static_cast<uint32_t>(address.GetDevice());
        reference[2] = static_cast<uint32_t>(address.GetChannel());
    }
    if (!reply.SetDwordArray(MakeTag("RRFT"), 3, reference))
        TRACE_ERROR("CDirDevice::Dispatch: Unable to add the route!\n");
    if (!SendResult(reply))
        TRACE_ERROR("CDirDevice::Dispatch: Unable to send result!\n");
}

void CDirDevice::ServeNotification(const CMessage& request) {
    switch (static_cast<int32_t>(request.GetId())) {
    case kDeviceSetMode:
        return SetMode(FlagField(request, "ON__"));
    case kDeviceSetSpeaker:
        return SetSpeaker(FlagField(request, "ON__"));
    case kDeviceSetRecord:
        return SetRecord(FlagField(request, "ON__"));
    case kDeviceSetBusyAll:
        return SetBusyAll(FlagField(request, "ON__"));
    case kDeviceSetTransfer:
        return SetTransfer(FlagField(request, "ON__"));
    case kDeviceSetMute:
        return SetMute(FlagField(request, "ON__"));
    case kDeviceSetRingMute:
        return SetRingMute(FlagField(request, "ON__"));
    case kDeviceSetDelayDump:
        return SetDelayDump(FlagField(request, "ON__"));
    case kDeviceSetHandset:
        return SetHandset(FlagField(request, "ON__"));
    case kDeviceSetFlag4011:
        return SetFlag4011(FlagField(request, "ON__"));
    case kDeviceLineState:
        return LineState(IntField(request, "LINE"), IntField(request, "COL_"), IntField(request, "STAT"),
                         IntField(request, "TIME"));
    case kDeviceSeizeLine:
        return SeizeLine(IntField(request, "LINE"), IntField(request, "COL_"));
    case kDeviceRingLine:
        return RingLine(TextField(request, "CLID"), IntField(request, "LINE"));
    case kDeviceDropLine:
        return DropLine(TextField(request, "CLID"), IntField(request, "LINE"));
    case kDeviceAnswerLine:
        return AnswerLine(TextField(request, "CLID"), IntField(request, "LINE"), IntField(request, "COL_"));
    case kDeviceSelectLine:
        return SelectLine(TextField(request, "CLID"), IntField(request, "LINE"), IntField(request, "COL_"));
    case kDeviceDialKey:
        return DialKey(static_cast<char>(IntField(request, "KEY_")));
    case kDeviceNotify4019:
        return Notify4019();
    case kDeviceShowChange:
        return ShowChange(TextField(request, "NEW_"), TextField(request, "OLD_"));
    default:
        return;
    }
}

void CDirDevice::ServeText(const CMessage& request) {
    Text(IntField(request, "TTYP"), TextField(request, "TEXT"), IntField(request, "LINE"));
}

void CDirDevice::AttachAppDir(const HAppDirBase& director) {
    const HAppDirBase previous = GetAppDir();  // released outside the lock
    CCritSectLock lock(&m_lock);
    m_director = director;
}

HAppDirBase CDirDevice::GetAppDir() const {
    CCritSectLock lock(&m_lock);
    return m_director;
}

void CDirDevice::UpdateAll() { GetAppDir().UpdateAll(); }
void CDirDevice::LineButton(int32_t line, int32_t column) { GetAppDir().LineButton(line, column); }
void CDirDevice::HoldButton(int32_t column) { GetAppDir().HoldButton(column); }
void CDirDevice::DropButton(int32_t column) { GetAppDir().DropButton(column); }
void CDirDevice::DialKeyButton(char key) { GetAppDir().DialKey(key); }
void CDirDevice::Handset(bool up) { GetAppDir().Handset(up); }
void CDirDevice::NextButton() { GetAppDir().NextButton(); }
void CDirDevice::SpeakerButton() { GetAppDir().SpeakerButton(); }
void CDirDevice::BusyAllButton() { GetAppDir().BusyAllButton(); }
void CDirDevice::RecordButton() { GetAppDir().RecordButton(); }
void CDirDevice::DelayDumpButton(bool down) { GetAppDir().DelayDumpButton(down); }
void CDirDevice::TransferButton() { GetAppDir().TransferButton(); }
void CDirDevice::MuteButton() { GetAppDir().MuteButton(); }
void CDirDevice::SetModeNegatedButton(bool on) { GetAppDir().SetModeNegated(on); }
void CDirDevice::SetModeButton(bool on) { GetAppDir().SetMode(on); }
