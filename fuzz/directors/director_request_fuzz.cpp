// Fuzz target for the requests other hubs send to this hub's directors and director devices: any
// record is carried out or refused without crashing, and nothing that reaches a device names a
// line, column or state a console cannot show or carries a text longer than its field.
#include "calls/PumpThread.h"
#include "directors/AppDir.h"
#include "directors/DeviceRequests.h"
#include "directors/DirDevice.h"
#include "foundation/Message.h"
#include "fuzz/FuzzFail.h"
#include "objects/directory/GlobalObjDirectory.h"

#include <cstring>

namespace {

using namespace device_fields;

void CheckLine(int32_t line) {
    if (!IsLine(line) && line != -1)
        FuzzFail("a line a console cannot show reached the device");
}
void CheckColumn(int32_t column) {
    if (!IsColumn(column))
        FuzzFail("a column a console cannot show reached the device");
}
void CheckText(const char* text, uint32_t most) {
    if (text != nullptr && std::strlen(text) > most)
        FuzzFail("a text longer than its field reached the device");
}

// A device that checks every notification's fields.
class CCheckingDevice final : public CDirDevice {
public:
    CCheckingDevice() : CDirDevice("fuzz") {}

    void Notify(const DeviceNotification& notification) override {
        using Kind = DeviceNotificationKind;
        switch (notification.kind) {
        case Kind::LineState:
            if (notification.state < 0 || notification.state > kMostLineState)
                FuzzFail("a state beyond 16 bits reached the device");
            [[fallthrough]];
        case Kind::SeizeLine:
            CheckColumn(notification.column);
            return CheckLine(notification.line);
        case Kind::AnswerLine:
        case Kind::SelectLine:
            CheckColumn(notification.column);
            [[fallthrough]];
        case Kind::RingLine:
        case Kind::DropLine:
            CheckText(notification.CallerId(), kCallerIdChars);
            return CheckLine(notification.line);
        case Kind::ShowChange:
            CheckText(notification.NewShow(), kShowNameChars);
            return CheckText(notification.OldShow(), kShowNameChars);
        case Kind::Text:
            CheckText(notification.TextField(), kTextChars);
            return CheckLine(notification.line);
        case Kind::Mode:
        case Kind::Speaker:
        case Kind::Record:
        case Kind::BusyAll:
        case Kind::Transfer:
        case Kind::Mute:
        case Kind::RingMute:
        case Kind::DelayDump:
        case Kind::Handset:
        case Kind::Flag4011:
        case Kind::DialKey:
        case Kind::Notify4019:
            return;
        }
    }
};

struct Targets {
    Targets() {
        CGlobalObjDirectory::GetInstance();
        device = new CCheckingDevice();
        // No application and no studio: the director's buttons post nothing.
        director = new CAppDir(nullptr, HDirDeviceBase(static_cast<CDirDeviceBase*>(device)), "fuzz", false, true);
    }
    CCheckingDevice* device;
    CAppDir* director;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzzer's thread stands in for the application pump.
    const CThreadRole::CHold pump(ApplicationThread());
    static Targets targets;
    CMessage request(16, 16);
    if (request.Parse(data, size) == 0)
        return 0;
    const uint32_t id = request.GetId();
    // The name and route queries are answered through the services, which the fuzzer does not run.
    if (id != kDeviceGetName && id != kDeviceGetRoute64)
        targets.device->Dispatch(request);
    // The director's requests, with the device ids shifted onto them.
    request.SetId(5000 + id % 16);
    targets.director->Dispatch(request);
    return 0;
}
