// Fuzz target for the requests other hubs send to this hub's directors and director devices: any
// record is carried out or refused without crashing, and nothing that reaches a device names a
// line, column or state a console cannot show or carries a text longer than its field.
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

// A device that checks every operation's fields.
class CCheckingDevice final : public CDirDevice {
public:
    CCheckingDevice() : CDirDevice("fuzz") {}

    void SetMode(bool) override {}
    void SetSpeaker(bool) override {}
    void SetRecord(int32_t) override {}
    void SetBusyAll(bool) override {}
    void SetTransfer(bool) override {}
    void SetMute(bool) override {}
    void SetRingMute(bool) override {}
    void SetDelayDump(bool) override {}
    void SetHandset(bool) override {}
    void SetFlag4011(bool) override {}
    void LineState(int32_t line, int32_t column, int32_t state, int32_t) override {
        CheckLine(line);
        CheckColumn(column);
        if (state < 0 || state > kMostLineState)
            FuzzFail("a state beyond 16 bits reached the device");
    }
    void SeizeLine(int32_t line, int32_t column) override {
        CheckLine(line);
        CheckColumn(column);
    }
    void RingLine(const char* callerId, int32_t line) override {
        CheckText(callerId, kCallerIdChars);
        CheckLine(line);
    }
    void DropLine(const char* callerId, int32_t line) override { RingLine(callerId, line); }
    void AnswerLine(const char* callerId, int32_t line, int32_t column) override {
        RingLine(callerId, line);
        CheckColumn(column);
    }
    void SelectLine(const char* callerId, int32_t line, int32_t column) override { AnswerLine(callerId, line, column); }
    void DialKey(char) override {}
    void Notify4019() override {}
    void ShowChange(const char* newShow, const char* oldShow) override {
        CheckText(newShow, kShowNameChars);
        CheckText(oldShow, kShowNameChars);
    }
    void Text(int32_t, const char* text, int32_t line) override {
        CheckText(text, kTextChars);
        CheckLine(line);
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
