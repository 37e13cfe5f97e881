// CDirDevice: the device requests of other hubs and the button upcalls.
#include "directors/DirDevice.h"

#include "directors/DeviceNotifications.h"
#include "directors/DeviceRequests.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"

TRACE_MODULE_OF(trace_modules::kDirDevice);

CDirDevice::CDirDevice(const char* name) : m_name(name) {}

CDirDevice::~CDirDevice() = default;

// The name and route ids have no table row, so they are tested before RowOfRequest. Any other id
// without a row returns silently, with no reply and no trace. A request whose fields do not fit is
// traced with its id and never reaches ServeNotification, which subclasses may override to drop
// it.
void CDirDevice::Dispatch(CMessage& request) {
    const int32_t id = static_cast<int32_t>(request.GetId());
    if (id == kDeviceGetName)
        return ServeName(request);
    if (id == kDeviceGetRoute64)
        return ServeRoute(request);
    const NotificationRow* row = RowOfRequest(id);
    if (row == nullptr)
        return;
    const DeviceNotification notification = ReadDeviceRequest(request, *row);
    if (!FieldsFit(notification, *row)) {
        TRACE_ERROR("CDirDevice(%s)::Dispatch: Request %d refused: a field does not fit a console!\n",
                    static_cast<const char*>(m_name), id);
        return;
    }
    ServeNotification(notification);
}

// The reply takes its header from the request it answers. Failures to add the name or to send are
// only traced, and the request is not retried.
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
    // Each word starts as 0xFFFFFFFF, so a device whose GetRoute64 returns null answers three -1
    // values. Otherwise the words are, in order, the host value, the device and the channel of the
    // route's node address.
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

void CDirDevice::ServeNotification(const DeviceNotification& notification) { Notify(notification); }

void CDirDevice::AttachAppDir(const HAppDirBase& director) {
    // The old handle is copied out before the lock is taken. Locals are destroyed in reverse
    // order, so the lock is released first and the old director's handle is dropped afterwards,
    // outside the lock.
    const HAppDirBase previous = GetAppDir();  // released outside the lock
    CCritSectLock lock(&m_lock);
    m_director = director;
}

// A copy is returned, so callers use the director after the lock is released.
HAppDirBase CDirDevice::GetAppDir() const {
    CCritSectLock lock(&m_lock);
    return m_director;
}

// Each upcall takes a copy of the handle through GetAppDir and calls the director without holding
// m_lock.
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
