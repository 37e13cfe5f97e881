// CStudio: the requests of other hubs' studio proxies (2000 to 2019), run on the "CApplication"
// thread. A request that names a director or a line position outside this studio is refused
// with a trace and changes nothing.
#include "calls/Studio.h"

#include "calls/LineState.h"
#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjectRef.h"
#include "objects/interfaces/HDirDeviceBase.h"
#include "objects/interfaces/StudioRequests.h"

TRACE_MODULE_OF(trace_modules::kStudio);

namespace {

// "ISAP" of an attach from a console of the AP service.
constexpr int32_t kApDevice = 0;

// A reply to the request, sent when it goes out of scope.
class Reply {
public:
    Reply(CStudio& studio, const CMessage& request) : m_studio(studio) { m_reply.CopyReplyHeader(&request); }
    ~Reply() {
        if (!m_studio.SendResult(m_reply))
            TRACE_ERROR("CStudio::Dispatch2: Unable to send result!\n");
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void Int(const char* tag, int32_t value) { m_reply.SetInt(MakeTag(tag), value); }
    void String(const char* tag, const char* text) {
        if (!m_reply.SetString(MakeTag(tag), text))
            TRACE_ERROR("CStudio::Dispatch2: Unable to add %s!\n", tag);
    }
    CMessage& Message() { return m_reply; }

private:
    CStudio& m_studio;
    CMessage m_reply{16, 16};
};

// The phone line a request names, with what the far line manager told of its call.
HPhoneLineBase RequestLine(const CMessage& request) {
    const HPhoneLineBase line(GetObjectRef(request, MakeTag("PLN")));
    if (line.IsValid() && request.HasField(MakeTag("POS_")) && !line.GetBody()->IsLocal())
        line.SetPosition(request.GetInt(MakeTag("POS_")));
    return line;
}

// A remote request's handler: reads the request and answers it when it asks a question.
using RemoteHandler = void (*)(CStudio& studio, CMessage& request);

void RingLine(CStudio& studio, CMessage& request) {
    const HPhoneLineBase line = RequestLine(request);
    CPhoneNumber called;
    called.AssignStored(request.GetString(MakeTag("CNUM")));
    line.SetCachedCalledNumber(called);
    line.SetCachedCallerId(request.GetString(MakeTag("C_ID")));
    Reply reply(studio, request);
    reply.Int("RES_", line.IsValid() ? studio.LMRingLine(line) : -1);
}

void AudioReady(CStudio& studio, CMessage& request) {
    const HPhoneLineBase line = RequestLine(request);
    const uint32_t* route = request.GetDwordArray(MakeTag("RRFT"));
    if (route != nullptr && request.GetFieldLength(MakeTag("RRFT")) >= 3)
        line.SetRoute64Address(route[0], static_cast<int32_t>(route[1]), static_cast<int32_t>(route[2]), 0);
    studio.LMAudioReady(line);
}

void UpdateLineState(CStudio& studio, CMessage& request) {
    const int32_t state = request.GetInt(MakeTag("STAT"));
    if (state < 0 || state > 0xFFFF || !IsKnownLineState(static_cast<uint32_t>(state))) {
        TRACE_ERROR("CStudio::Dispatch2: Unknown line state 0x%x refused!\n", static_cast<unsigned>(state));
        return;
    }
    studio.LMUpdateLineState(RequestLine(request), static_cast<uint16_t>(state));
}

void AvailableLines(CStudio& studio, CMessage& request) {
    CPhoneNumber number;
    number.AssignStored(request.GetString(MakeTag("PNUM")));
    studio.LMNotifyAvailableLineChange(number, request.GetInt(MakeTag("NAVL")), request.GetInt(MakeTag("NUSD")));
}

// A line manager asks the numbers as it binds the studio: the studio first lets go of the calls
// that line manager held for it.
void Numbers(CStudio& studio, CMessage& request) {
    studio.LetGoOfCallsOfHost(static_cast<uint32_t>(request.GetInt(MakeTag("H_ID"))));
    Reply reply(studio, request);
    int32_t count = 0;
    for (int32_t i = 0; i < studio.GetPhoneNumberCount(); ++i) {
        CPhoneNumber number;
        bool cannotMakeBusy = false;
        if (!studio.GetPhoneNumber(i, number, &cannotMakeBusy))
            continue;
        if (!reply.Message().SetString(GetIndexedTag(count, "P"), number))
            break;
        reply.Message().SetInt(GetIndexedTag(count, "H"), cannotMakeBusy ? 1 : 0);
        ++count;
    }
    reply.Int("NNUM", count);
}

void AttachDirector(CStudio& studio, CMessage& request) {
    const HDirDeviceBase device(GetObjectRef(request, MakeTag("DDEV")));
    Reply reply(studio, request);
    if (!device.IsValid()) {
        TRACE_ERROR("CStudio::Dispatch2: Attach without a director device refused!\n");
        static_cast<void>(SetObjectRef(reply.Message(), MakeTag("ADIR"), HAppDirBase()));
        return;
    }
    const HAppDirBase director = studio.Attach(request.GetInt(MakeTag("TLNT")) != 0, device,
                                               request.GetString(MakeTag("PASS")), request.GetString(MakeTag("DNAM")),
                                               request.GetInt(MakeTag("ISAP")) == kApDevice);
    if (!SetObjectRef(reply.Message(), MakeTag("ADIR"), director))
        TRACE_ERROR("CStudio::Dispatch2: Unable to add the director!\n");
}

// The questions about one director: its name, whether it has a device, whether it is a producer.
void DirectorQuestion(CStudio& studio, CMessage& request) {
    const uint32_t id = request.GetId();
    const int32_t index = request.GetInt(MakeTag("DNDX"));
    Reply reply(studio, request);
    if (index < 0 || index >= studio.GetDirectorCount()) {
        TRACE_ERROR("CStudio::Dispatch2: Director index %d out of range (%d directors)!\n", index,
                    studio.GetDirectorCount());
        if (id == kDirectorNameRequest)
            reply.String("DNAM", "");
        else  // no such director: none is a producer, and none has a device (free)
            reply.Int("RES_", id == kDirectorHasDeviceRequest ? 1 : 0);
        return;
    }
    if (id == kDirectorNameRequest)
        reply.String("DNAM", studio.GetDirectorName(index));
    else if (id == kDirectorHasDeviceRequest)  // answered as whether the director is free
        reply.Int("RES_", studio.GetDirectors()[static_cast<size_t>(index)]->IsFree() ? 1 : 0);
    else
        reply.Int("RES_", studio.IsDirectorProducer(index) ? 1 : 0);
}

struct SRemoteRequest {
    uint32_t id;
    RemoteHandler handler;
};

// Every request a studio proxy sends; the number request has nothing to answer.
constexpr SRemoteRequest kRemoteRequests[] = {
    {kRingLineRequest, RingLine},
    {kDropLineRequest, [](CStudio& studio, CMessage& request) { studio.DropFarLine(RequestLine(request)); }},
    {kAudioReadyRequest, AudioReady},
    {kConnectLineRequest, [](CStudio& studio, CMessage& request) { studio.LMConnectLine(RequestLine(request)); }},
    {kAudioClearRequest, [](CStudio& studio, CMessage& request) { studio.LMAudioClear(RequestLine(request)); }},
    {kUpdateLineStateRequest, UpdateLineState},
    {kAvailableLinesRequest, AvailableLines},
    {kNameRequest, [](CStudio& studio, CMessage& request) { Reply(studio, request).String("NAME", studio.GetName()); }},
    {kNumbersRequest, Numbers},
    {kNumberRequest, [](CStudio&, CMessage&) {}},
    {kAttachRequest, AttachDirector},
    {kDirectorCountRequest,
     [](CStudio& studio, CMessage& request) { Reply(studio, request).Int("NDIR", studio.GetDirectorCount()); }},
    {kDirectorNameRequest, DirectorQuestion},
    {kDirectorHasDeviceRequest, DirectorQuestion},
    {kDirectorIsProducerRequest, DirectorQuestion},
    {kHasPasswordRequest,
     [](CStudio& studio, CMessage& request) { Reply(studio, request).Int("PASS", studio.HasPassword() ? 1 : 0); }},
    {kCheckPasswordRequest,
     [](CStudio& studio, CMessage& request) {
         Reply(studio, request).Int("RES_", studio.CheckPassword(request.GetString(MakeTag("PASS"))) ? 1 : 0);
     }},
    {kIsActiveRequest,
     [](CStudio& studio, CMessage& request) { Reply(studio, request).Int("RES_", studio.IsActive() ? 1 : 0); }},
    {kHybridCountRequest,
     [](CStudio& studio, CMessage& request) { Reply(studio, request).Int("NHYB", studio.GetHybridCount()); }},
};

}  // namespace

void CStudio::ServeProxyRequestOnPump(CMessage& request) {
    const uint32_t id = request.GetId();
    for (const SRemoteRequest& each : kRemoteRequests) {
        if (each.id == id)
            return each.handler(*this, request);
    }
    TRACE_ERROR("CStudio::Dispatch2: Error: Unknown message (%d)!\n", id);
}
