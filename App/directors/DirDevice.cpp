// CDirDevice: the device requests of other hubs and the button upcalls.
#include "directors/DirDevice.h"

#include "directors/DeviceRequests.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kDirDevice);

namespace {

// The line, column, state and text fields that the request's id carries are those a console
// can show.
bool FieldsFit(const DeviceRequest& request) {
    using namespace device_fields;
    switch (request.id) {
    case kDeviceLineState:
        return IsLine(request.line) && IsColumn(request.column) && request.state >= 0 &&
               request.state <= kMostLineState;
    case kDeviceSeizeLine:
        return IsLine(request.line) && IsColumn(request.column);
    case kDeviceRingLine:
    case kDeviceDropLine:
        return IsLine(request.line) && TextFits(request.callerId, kCallerIdChars);
    case kDeviceAnswerLine:
    case kDeviceSelectLine:
        return IsLine(request.line) && IsColumn(request.column) && TextFits(request.callerId, kCallerIdChars);
    case kDeviceShowChange:
        return TextFits(request.oldShow, kShowNameChars) && TextFits(request.newShow, kShowNameChars);
    case kDeviceText:
        // A text for the whole console names no line.
        return (request.line == -1 || IsLine(request.line)) && TextFits(request.text, kTextChars);
    default:
        return true;
    }
}

}  // namespace

CDirDevice::CDirDevice(const char* name) : m_name(name) {}

CDirDevice::~CDirDevice() = default;

void CDirDevice::Dispatch(CMessage& request) {
    const DeviceRequest fields = ReadDeviceRequest(request);
    const int32_t id = fields.id;
    if (id < kDeviceGetName || id > kDeviceText)
        return;
    if (!FieldsFit(fields)) {
        TRACE_ERROR("CDirDevice(%s)::Dispatch: Request %d refused: a field does not fit a console!\n",
                    static_cast<const char*>(m_name), id);
        return;
    }
    if (id == kDeviceGetName)
        ServeName(request);
    else if (id == kDeviceGetRoute64)
        ServeRoute(request);
    else if (id == kDeviceText)
        ServeText(fields);
    else
        ServeNotification(fields);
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

void CDirDevice::ServeNotification(const DeviceRequest& request) {
    const bool on = request.on != 0;
    switch (request.id) {
    case kDeviceSetMode:
        return SetMode(on);
    case kDeviceSetSpeaker:
        return SetSpeaker(on);
    case kDeviceSetRecord:
        return SetRecord(request.on);
    case kDeviceSetBusyAll:
        return SetBusyAll(on);
    case kDeviceSetTransfer:
        return SetTransfer(on);
    case kDeviceSetMute:
        return SetMute(on);
    case kDeviceSetRingMute:
        return SetRingMute(on);
    case kDeviceSetDelayDump:
        return SetDelayDump(on);
    case kDeviceSetHandset:
        return SetHandset(on);
    case kDeviceSetFlag4011:
        return SetFlag4011(on);
    case kDeviceLineState:
        return LineState(request.line, request.column, request.state, request.time);
    case kDeviceSeizeLine:
        return SeizeLine(request.line, request.column);
    case kDeviceRingLine:
        return RingLine(request.callerId, request.line);
    case kDeviceDropLine:
        return DropLine(request.callerId, request.line);
    case kDeviceAnswerLine:
        return AnswerLine(request.callerId, request.line, request.column);
    case kDeviceSelectLine:
        return SelectLine(request.callerId, request.line, request.column);
    case kDeviceDialKey:
        return DialKey(static_cast<char>(request.key));
    case kDeviceNotify4019:
        return Notify4019();
    case kDeviceShowChange:
        return ShowChange(request.newShow, request.oldShow);
    default:
        return;
    }
}

void CDirDevice::ServeText(const DeviceRequest& request) { Text(request.textType, request.text, request.line); }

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
