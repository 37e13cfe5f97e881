// Fuzz target for the requests other hubs send to this hub's line manager, studio and phone
// line: the first byte picks the object, the rest is the request record as it arrives. Any
// request is answered or refused without a crash, and the studio's lines keep known states.
#include "calls/Application.h"
#include "calls/LineManager.h"
#include "calls/LineState.h"
#include "calls/PhoneLine.h"
#include "calls/PumpThread.h"
#include "calls/Studio.h"
#include "foundation/Message.h"
#include "fuzz/FuzzFail.h"
#include "objects/directory/GlobalObjDirectory.h"

#include <cstddef>
#include <cstdint>

namespace {

// The objects live to the end of the process; requests run on the fuzzer's thread, as the
// application pump would run them.
struct Hub {
    Hub() {
        CGlobalObjDirectory::GetInstance();
        lineManager = CreateLineManager();
        studio = new CStudio("fuzz", "password");
        studio->MapNumberToLine(CPhoneNumber("100"), 0, true);
        studio->MapNumberToLine(CPhoneNumber("100"), 1, false);
        line = new CPhoneLine(false);
        line->AddDirectoryNumber(CPhoneNumber("100"));
    }
    CLineManager* lineManager = nullptr;
    CStudio* studio = nullptr;
    CPhoneLine* line = nullptr;
};

Hub& TheHub() {
    static Hub* hub = new Hub();
    return *hub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const CThreadRole::CHold pump(ApplicationThread());
    Hub& hub = TheHub();
    CMessage request(16, 16);
    if (request.Parse(data + 1, size - 1) == 0)
        return 0;
    CRequestMsg message;
    switch (data[0] % 3) {
    case 0:
        message.SetRequest(hub.lineManager, MSG_REMOTE_REQUEST, request);
        static_cast<CMsgTarget*>(hub.lineManager)->Dispatch(&message);
        break;
    case 1:
        message.SetRequest(hub.studio, MSG_REMOTE_REQUEST, request);
        static_cast<CMsgTarget*>(hub.studio)->Dispatch(&message);
        break;
    default:
        message.SetRequest(hub.line, MSG_REMOTE_REQUEST, request);
        static_cast<CMsgTarget*>(hub.line)->Dispatch(&message);
        break;
    }
    for (int32_t i = 0; i < CStudio::kLineCount; ++i) {
        if (!IsKnownLineState(hub.studio->GetLine(i)->GetState()))
            FuzzFail("a request left a studio line in an unknown state");
    }
    return 0;
}
