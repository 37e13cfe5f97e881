// CLineManagerProxy: the line-manager requests to another hub.
#include "objects/proxies/LineManagerProxy.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjectRef.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/LineManagerGroup.h"
#include "objects/interfaces/PhoneNumber.h"

// Replies to the bind request, and every failure to send one, are traced under this module.
TRACE_MODULE_OF(trace_modules::kLineManagerProxy);

namespace {

// Ids carried by the requests this proxy sends: FetchNumbers sends kBindRequest once per page, and
// each other method sends at most one request. 1004 and 1006 are never sent from here.
enum LineManagerRequestId : uint32_t {
    kBindRequest = 1000,
    kSeizeLineRequest = 1001,
    kAcceptLineRequest = 1002,
    kBusyRequest = 1003,
    kTromboneRequest = 1005,
    kBindStudioRequest = 1007,
    kUnbindStudioRequest = 1008,
};

// The seize and accept replies report success as a nonzero int under this tag; a reply without it
// reads as failure.
const uint32_t kResultTag = MakeTag("RES_");
const uint32_t kStartIndexTag = MakeTag("STIX");
// A far hub that does not answer yet is asked again every second: said once, then counted.
constexpr const char* kNotAnswered = "CLineManagerProxy::Bind(LMG): SendRequest failed!\n";

}  // namespace

void CLineManagerProxy::Dispatch(CMessage&) {
    TRACE_ERROR("CLineManagerProxy::Dispatch: Error: Should never get here!\n");
    TRACE_ASSERT(false);
}

// The cast to the base gives the handle under which the group maps this proxy, so
// MapFetchedNumbers and Unbind use the same key.
HLineManagerBase CLineManagerProxy::GetSelf() { return HLineManagerBase(static_cast<CLineManagerBase*>(this)); }

HPhoneLineBase CLineManagerProxy::RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                                   int32_t position) {
    CProxyRequest request(kSeizeLineRequest);
    request.AddText("PNUM", number).AddRef("STU", studio).AddBool("INSD", inside).AddInt("POS_", position);
    CMessage reply(16, 16);
    // Both a failed exchange and a zero result give the empty handle; the "PLN" reference is read
    // only after a success.
    if (!request.Ask(*this, reply) || reply.GetInt(kResultTag) == 0)
        return HPhoneLineBase();
    return HPhoneLineBase(GetObjectRef(reply, MakeTag("PLN")));
}

bool CLineManagerProxy::RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) {
    CProxyRequest request(kAcceptLineRequest);
    request.AddBool("ACPT", accept).AddRef("LINE", line).AddRef("STU", studio);
    CMessage reply(16, 16);
    // The && stops at a failed exchange, so GetInt is never read from a reply that did not arrive.
    return request.Ask(*this, reply) && reply.GetInt(kResultTag) != 0;
}

void CLineManagerProxy::RequestBusy(const CPhoneNumber& number, bool on) {
    CProxyRequest request(kBusyRequest);
    request.AddText("PNUM", number).AddBool("_ON_", on);
    // A one-way request: Send does not wait for a reply, and a failure is only traced.
    if (!request.Send(*this))
        TRACE_ERROR("SendFailed!\n");
}

void CLineManagerProxy::Bind(CLineManagerGroup* group) {
    // The result is dropped: when a page goes unanswered, nothing is mapped and the failure is
    // only counted in the trace.
    if (group != nullptr)
        static_cast<void>(BindNumbers(*group));
}

bool CLineManagerProxy::BindNumbers(CLineManagerGroup& group) {
    if (!FetchNumbers())
        return false;
    // Mapping happens only after a complete fetch, so the group is never given part of a page set.
    MapFetchedNumbers(group);
    return true;
}

bool CLineManagerProxy::FetchNumbers() {
    TRACE_INFO("CLineManagerProxy::Bind(LMG)\n");
    std::vector<CPhoneNumber> numbers;
    int32_t start = 0;
    // Example: the first request has no "STIX" and its reply holds 3 numbers with "STIX" 3. The
    // second asks from 3 and gets 2 numbers with "STIX" 0. Since 0 <= 3 the loop stops, and 5
    // numbers are kept.
    for (;;) {
        CProxyRequest request(kBindRequest);
        if (start > 0)
            request.AddInt("STIX", start);
        CMessage reply(16, 16);
        if (!request.Ask(*this, reply)) {
            // The failure counter shares the numbers' lock. The numbers gathered so far are
            // dropped, and m_fetched keeps its old list.
            std::lock_guard hold(m_fetchedLock);
            TRACE_REPEATED_FAILURE(m_fetchFailure, kNotAnswered);
            return false;
        }
        ReadNumbers(reply, numbers);
        // 0 follows the last page; an index that does not move on would only repeat pages.
        const int32_t next = reply.GetInt(kStartIndexTag);
        if (next <= start)
            break;
        start = next;
    }
    std::lock_guard hold(m_fetchedLock);
    TRACE_FAILURE_CLEARED(m_fetchFailure, kNotAnswered);
    // The whole list is swapped under the lock, so MapFetchedNumbers copies either the old list or
    // the new one, never a mix.
    m_fetched = std::move(numbers);
    return true;
}

void CLineManagerProxy::ReadNumbers(const CMessage& reply, std::vector<CPhoneNumber>& numbers) {
    // The entries sit under the indexed tags 0 to count-1, and are appended after any numbers from
    // earlier pages.
    const int32_t count = GetReplyCount(reply, "NNUM");
    for (int32_t i = 0; i < count; ++i) {
        CPhoneNumber number;
        number.AssignStored(reply.GetString(GetIndexedTag(i)));
        numbers.push_back(number);
    }
}

void CLineManagerProxy::MapFetchedNumbers(CLineManagerGroup& group) {
    std::vector<CPhoneNumber> numbers;
    {
        std::lock_guard hold(m_fetchedLock);
        // The copy is taken under the lock so that MapLineManager runs without holding it.
        numbers = m_fetched;
    }
    const HLineManagerBase self = GetSelf();
    for (const CPhoneNumber& number : numbers) {
        TRACE_INFO("CLineManagerProxy::Bind(LMG): MapLineManager(%s)\n", static_cast<const char*>(number));
        group.MapLineManager(number, self);
    }
}

void CLineManagerProxy::BindStudio(HStudioBase studio) {
    CProxyRequest request(kBindStudioRequest);
    request.AddRef("STDO", studio);
    // One-way, and unlike RequestBusy a send failure is not even traced.
    static_cast<void>(request.Send(*this));
}

void CLineManagerProxy::Unbind(CLineManagerGroup* group) {
    TRACE_INFO("CLineManager::Unbind(LMG)\n");
    if (group != nullptr)
        group->UnmapLineManager(GetSelf());
}

void CLineManagerProxy::UnbindStudio(HStudioBase studio) {
    CProxyRequest request(kUnbindStudioRequest);
    request.AddRef("STDO", studio);
    // One-way; a send failure goes unnoticed, as in BindStudio.
    static_cast<void>(request.Send(*this));
}

void CLineManagerProxy::CreateTrombone(HPhoneLineBase line1, HPhoneLineBase line2) {
    CProxyRequest request(kTromboneRequest);
    request.AddRef("LIN1", line1).AddRef("LIN2", line2);
    // One-way; the far line manager's result never comes back here.
    if (!request.Send(*this))
        TRACE_ERROR("CreateTrombone:Send Failed\n");
}
