// CLineManager: the requests of other hubs' line-manager proxies. The number paging (1000) is
// answered on the service thread; the others run on the "CApplication" thread.
#include "calls/LineManager.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjectRef.h"

#include <algorithm>
#include <iterator>

TRACE_MODULE_OF(trace_modules::kLineManager);

namespace {

// The ids of the requests another hub's line-manager proxy sends. Dispatch2 routes every id here
// except kNumbersRequest, which ProxyGetPhoneNumbers answers; any other id is only traced as an
// error.
enum LineManagerRequestId : int32_t {
    kNumbersRequest = 1000,
    kSeizeLineRequest = 1001,
    kAcceptLineRequest = 1002,
    kBusyRequest = 1003,
    kHoldRequest = 1004,
    kTromboneRequest = 1005,
    kDropRequest = 1006,
    kBindStudioRequest = 1007,
    kUnbindStudioRequest = 1008,
};

// Reads the string the request carries under tag and loads it with AssignStored, so the number
// arrives in its stored form rather than as plain digits.
CPhoneNumber StoredNumber(const CMessage& request, const char* tag) {
    CPhoneNumber number;
    number.AssignStored(request.GetString(MakeTag(tag)));
    return number;
}

// Reads the object ref under tag as a local phone-line handle. The trombone and drop requests use
// it because they act on lines this hub owns.
HPhoneLine LocalLine(const CMessage& request, const char* tag) {
    return HPhoneLine(GetObjectRef(request, MakeTag(tag)));
}

// The format must take three ints: host id, object type and index of the handle's body. A handle
// without a body prints -1 three times, so a seize that found no line still traces.
void TraceRef(const char* format, const HHandleBase& object) {
    const CNetObj* body = object.GetBody();
    if (body == nullptr)
        TRACE_INFO(format, -1, -1, -1);
    else
        TRACE_INFO(format, static_cast<int>(body->GetHostId()), static_cast<int>(body->GetObjType()), body->GetIndex());
}

}  // namespace

void CLineManager::Dispatch2(CMessage& request) {
    switch (static_cast<int32_t>(request.GetId())) {
    case kSeizeLineRequest:
        ProxyRequestSeizeLine(request);
        return;
    case kAcceptLineRequest:
        ProxyRequestAcceptLine(request);
        return;
    case kBusyRequest:
        // A nonzero "_ON_" busies the number out; zero frees it again.
        RequestBusy(StoredNumber(request, "PNUM"), request.GetInt(MakeTag("_ON_")) != 0);
        return;
    case kHoldRequest:
        // Ready hold only when "RDY_" is exactly 1. The result is dropped because a hold request
        // gets no reply.
        static_cast<void>(RequestHoldLine(HStudioBase(GetObjectRef(request, MakeTag("STU"))),
                                          HPhoneLineBase(GetObjectRef(request, MakeTag("LINE"))),
                                          request.GetInt(MakeTag("RDY_")) == 1));
        return;
    case kTromboneRequest:
        CreateTrombone(LocalLine(request, "LIN1"), LocalLine(request, "LIN2"));
        return;
    case kDropRequest: {
        const HPhoneLine line = LocalLine(request, "LINE");
        // DropLine does the manager's part: far answers are ended, studios are told, audio is cut
        // and the line is detached. The call on the line's body is dropped after that, and only
        // when the handle still names a local line.
        DropLine(line);
        if (CPhoneLine* body = PhoneLineOf(line))
            body->Drop();
        return;
    }
    case kBindStudioRequest: {
        const HStudioBase studio(GetObjectRef(request, MakeTag("STDO")));
        const CNetObj* body = studio.GetBody();
        // The body may be null for a ref that names no object, so the trace falls back to -1.
        // DoBindStudio returns at once for an invalid handle.
        TRACE_INFO("CLineManager::ProxyBindStudio [%d,studio,%d]\n", body ? static_cast<int>(body->GetHostId()) : -1,
                   body ? body->GetIndex() : -1);
        DoBindStudio(studio);
        return;
    }
    case kUnbindStudioRequest: {
        const HStudioBase studio(GetObjectRef(request, MakeTag("STDO")));
        const CNetObj* body = studio.GetBody();
        TRACE_INFO("CLineManager::ProxyUnbindStudio [%d,studio,%d]\n", body ? static_cast<int>(body->GetHostId()) : -1,
                   body ? body->GetIndex() : -1);
        DoUnbindStudio(studio);
        return;
    }
    default:
        TRACE_ERROR("CLineManager::Dispatch2: Error: Unknown message ID (%u)!\n", request.GetId());
        return;
    }
}

void CLineManager::ProxyGetPhoneNumbers(CMessage& request) {
    CMessage reply(16, 16);
    // Copying the reply header makes the reply answer this request. The page starts at the index
    // the asker sent back as "STIX".
    reply.CopyReplyHeader(&request);
    PackNumberPage(request.GetInt(MakeTag("STIX")), reply);
    if (!SendResult(reply))
        TRACE_ERROR("ProxyGetPhoneNumbers(): Unable to send result!\n");
}

// Packs the numbers of local lines in the map's key order, at most kNumbersPerPage, as indexed
// string tags from 0. "NNUM" counts the numbers packed, and "STIX" holds where the next page
// starts, or 0 once the list ran out. With 25 numbers and start 20, a page of five or more ends at
// index 25, which equals count, so next is 0 and the asker stops or wraps.
int32_t CLineManager::PackNumberPage(int32_t start, CMessage& reply) const {
    // A start index from another hub is checked before use.
    if (start > kHighestPageStart || start < 0)
        start = 0;
    TRACE_INFO("ProxyGetPhoneNumbers(): Packing up starting at %d\n", start);
    int32_t index = start;
    int32_t packed = 0;
    int32_t count = 0;
    {
        // m_localLock guards m_localLinesByNumber, which DoBindPhoneLine fills under the same lock
        // while this runs on the service thread.
        std::lock_guard hold(m_localLock);
        count = static_cast<int32_t>(m_localLinesByNumber.size());
        auto number = m_localLinesByNumber.begin();
        // The start was checked only against kHighestPageStart, so the step is capped at count. A
        // start past the end packs nothing and returns 0.
        std::advance(number, std::min(start, count));
        for (; index < count && index < start + kNumbersPerPage; ++index, ++number) {
            // A SetString that fails stops the page early. The index then names the first number
            // not packed, so the next page resumes there.
            if (!reply.SetString(GetIndexedTag(packed), number->first))
                break;
            ++packed;
        }
    }
    TRACE_INFO("ProxyGetPhoneNumbers(): Done packing with index = %d\n", index);
    const int32_t next = index < count ? index : 0;
    TRACE_INFO("ProxyGetPhoneNumbers(): Sending next index = %d\n", next);
    reply.SetInt(MakeTag("STIX"), next);
    reply.SetInt(MakeTag("NNUM"), packed);
    return next;
}

void CLineManager::ProxyRequestSeizeLine(CMessage& request) {
    const HStudioBase studio(GetObjectRef(request, MakeTag("STU")));
    const HPhoneLineBase line = RequestSeizeLine(StoredNumber(request, "PNUM"), studio,
                                                 request.GetInt(MakeTag("INSD")) != 0, request.GetInt(MakeTag("POS_")));
    TraceRef("CLineManager::ProxyRequestSeizeLine1: [%d,%d,%d]\n", line);
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    // "RES_" is 1 only when a line was seized.
    reply.SetInt(MakeTag("RES_"), line.IsValid() ? 1 : 0);
    // A reply that goes out stands, answered or not: a studio that asks again for the line it
    // holds is answered with it. Only a reply that could not be sent at all undoes the seize.
    const bool sent = SetObjectRef(reply, MakeTag("PLN"), line) && SendResult(reply);
    TraceRef("CLineManager::ProxyRequestSeizeLine2: [%d,%d,%d]\n", line);
    // A failed seize has nothing to undo. A seized line whose reply never left is dropped, as a
    // drop request would do, so the studio is not left holding a line it never learned of.
    if (sent || !line.IsValid())
        return;
    TRACE_ERROR("CLineManager::ProxyRequestSeizeLine: ERROR: Unable to send result!\n");
    const HPhoneLine local(line);
    DropLine(local);
    if (CPhoneLine* body = PhoneLineOf(local))
        body->Drop();
}

// "ACPT" nonzero asks to answer, zero to refuse. "RES_" reports whether RequestAcceptLine took it.
// Unlike a seize, a reply that cannot be sent is only traced.
void CLineManager::ProxyRequestAcceptLine(CMessage& request) {
    const bool accepted = RequestAcceptLine(request.GetInt(MakeTag("ACPT")) != 0,
                                            HPhoneLineBase(GetObjectRef(request, MakeTag("LINE"))),
                                            HStudioBase(GetObjectRef(request, MakeTag("STU"))));
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    reply.SetInt(MakeTag("RES_"), accepted ? 1 : 0);
    if (!SendResult(reply))
        TRACE_ERROR("LM::ProxyRequestAcceptLine: ERROR: Unable to send result!\n");
}
