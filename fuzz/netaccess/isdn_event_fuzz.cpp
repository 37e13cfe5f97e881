// Fuzz target for the board's event reader: any bytes are read or refused,
// a refused event leaves nothing, and a read event's numbers stay within
// their fields.
#include "NetAccess/IsdnEvent.h"
#include "fuzz/FuzzFail.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IsdnEvent event;
    const IsdnEventFault fault = event.Read(data, size);
    if (fault != IsdnEventFault::kNone) {
        if (event.Code() != 0 || event.CalledNumber()[0] != '\0' || event.CallingNumber()[0] != '\0')
            FuzzFail("a refused event left fields behind");
        return 0;
    }
    if (size < IsdnEventMinimumSize(event.Code()))
        FuzzFail("a short event was read");
    if (std::strlen(event.CallingNumber()) > kMaxWireCallingDigits)
        FuzzFail("calling number past its field");
    if (std::strlen(event.CalledNumber()) > kMaxWireCalledDigits)
        FuzzFail("called number past its field");
    if (std::memcmp(event.Bytes().data(), data, size < kIsdnMessageSize ? size : kIsdnMessageSize) != 0)
        FuzzFail("the event's bytes differ from what was read");
    return 0;
}
