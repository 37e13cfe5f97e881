// CPhoneLine: the phone line over its network line, its operations and its remote requests.
#include "calls/PhoneLine.h"

#include "calls/Application.h"
#include "calls/LineManager.h"
#include "calls/NetLineLink.h"
#include "calls/PumpThread.h"
#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/IndexedTag.h"
#include "objects/directory/ObjectRef.h"
#include "objects/interfaces/AudioEndpointServices.h"
#include "objects/interfaces/NodeAddress.h"

#include <cstdio>

// Each operation goes through the network line pointer m_pNetLine and handles its absence: it
// returns false, an empty value or a trace. A remote request reaches Dispatch(CMessage&) on the
// service thread and is posted to the application. It comes back through Dispatch(CAppMsg*) into
// HandleRequest, which switches on the request id. Answers are built by the Reply helpers and sent
// with SendResult. The studio handle m_studio is set by Seize, Accept or a set-studio request. It
// is released when a seize or accept fails and on Drop.
TRACE_MODULE_OF(trace_modules::kPhoneLine);

namespace {

// HandleRequest switches on these ids, so each one here needs a case there, or the request is only
// traced as unknown.
enum PhoneLineRequestId : int32_t {
    kSetStudioRequest = 3000,
    kDropRequest = 3001,
    kDialKeyRequest = 3002,
    kCallerIdRequest = 3003,
    kCalledNumberRequest = 3004,
    kMakeBusyRequest = 3005,
    kNumbersRequest = 3006,
    kIsCalledNumberRequest = 3007,
    kIsIdleRequest = 3008,
    kInUseRequest = 3009,
    kRouteRequest = 3010,
    kIsInsideRequest = 3011,
};

const char* OnOff(bool on) { return on ? "true" : "false"; }

}  // namespace

CPhoneLine::CPhoneLine(bool inside) : m_bInside(inside) {}

CPhoneLine::~CPhoneLine() = default;

// Relaxed ordering is enough for an increment, because the caller already holds a reference that
// keeps the line alive.
int32_t CPhoneLine::AddRef() { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t CPhoneLine::Release() {
    // fetch_sub returns the old count, so count is the new one: going from 2 references to 1
    // returns 1 and the line stays as it is.
    const int32_t count = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count >= 1)
        return count;
    // Runs at zero on both paths, before the line is deleted or handed back to its owner.
    OnFinalRelease();
    // A line with no owner is freed here, and the returned count is 0.
    if (GetOwner() == nullptr) {
        delete this;
        return count;
    }
    // Back in the pool, the pool holds the one reference.
    m_nRefs.store(1, std::memory_order_relaxed);
    // The count is set back to 1 before the hand-back, so a line the pool gives out again starts
    // with the pool's single reference.
    ReleaseToOwner();
    return count;
}

// Runs on the service thread, so it has no pump check and touches no line state; it only queues
// the request with this line as its target.
void CPhoneLine::Dispatch(CMessage& request) {
    CApplication* application = GetApplication();
    if (application == nullptr) {
        TRACE_ERROR("CPhoneLine::Dispatch: No application! Request %u dropped.\n", request.GetId());
        return;
    }
    application->PostRequest(static_cast<CMsgTarget*>(this), request);
}

// Returns false for a null message or any type other than a request message, so the caller can
// tell the message was not handled.
bool CPhoneLine::Dispatch(CAppMsg* message) {
    if (message == nullptr || message->GetType() != kRequestMsgType)
        return false;
    HandleRequest(static_cast<CRequestMsg*>(message)->GetRequest());
    return true;
}

Route64* CPhoneLine::GetRoute64() { return m_pNetLine != nullptr ? m_pNetLine->GetRoute() : nullptr; }

// The studio, hold and trombone state are cleared before the network line is checked, so the phone
// line is reset even when it has no network line; SetTromboned(false) also lets go of the partner.
void CPhoneLine::Drop() {
    CHECK_ON_PUMP();
    TRACE_INFO("CPhoneLine::Drop()\n");
    m_studio.Release();
    SetHoldState(false, false);
    SetTromboned(false);
    if (m_pNetLine == nullptr) {
        TRACE_ERROR("CPhoneLine::Drop(): ERROR: Null m_pPHTline!\n");
        return;
    }
    // The disconnect result is only traced; Drop reports nothing to its caller.
    const int32_t result = m_pNetLine->Disconnect();
    TRACE_INFO("m_pPHTline->disconnect -> %d (status=%d)\n", result, m_pNetLine->GetLineState());
}

// With no network line the key is ignored, and DialDigit's result is discarded.
void CPhoneLine::DialKey(char key) {
    CHECK_ON_PUMP();
    if (m_pNetLine != nullptr)
        static_cast<void>(m_pNetLine->DialDigit(key));
}

// Both a missing network line and a missing calling number give an empty string, never a null
// pointer.
CRefString CPhoneLine::GetCallerId() {
    const char* number = m_pNetLine != nullptr ? m_pNetLine->GetCallingNumber() : nullptr;
    return CRefString(number != nullptr ? number : "");
}

// The network's called number wins; when it is null or empty the line falls back to m_phoneNumber,
// but a line with no network line returns an empty number instead.
CPhoneNumber CPhoneLine::GetCalledNumber() {
    if (m_pNetLine == nullptr)
        return CPhoneNumber();
    const char* called = m_pNetLine->GetCalledNumber();
    TRACE_INFO("CPhoneLine::GetCalledNumber() m_pPHTline->callednum is '%s'\n", called != nullptr ? called : "");
    if (called != nullptr && called[0] != '\0')
        return CPhoneNumber(called);
    return m_phoneNumber;
}

// Start with GetFirstPhoneNumber and then call GetNextPhoneNumber with the same position until it
// returns null, as ReplyNumbers does.
const CPhoneNumber* CPhoneLine::GetFirstPhoneNumber(NumberPosition& position) {
    return m_numbers.GetFirstPtr(position);
}

const CPhoneNumber* CPhoneLine::GetNextPhoneNumber(NumberPosition& position) { return m_numbers.GetNextPtr(position); }

// Returns an empty handle when no global line manager exists.
HLineManagerBase CPhoneLine::GetLineManager() {
    CLineManager* lineManager = ::GetLineManager();
    return lineManager != nullptr ? HLineManagerBase(static_cast<CLineManagerBase*>(lineManager)) : HLineManagerBase();
}

// Because it compares against GetCalledNumber, a line whose network line reports no called number
// matches its own m_phoneNumber.
bool CPhoneLine::IsCalledNumber(const CPhoneNumber& number) { return GetCalledNumber() == number; }

bool CPhoneLine::IsIdle() { return m_pNetLine != nullptr && m_pNetLine->GetLineState() == net_line_state::kIdle; }

// Any state numbered above kIdle in net_line_state counts as in use; both checks are false with no
// network line.
bool CPhoneLine::InUse() { return m_pNetLine != nullptr && m_pNetLine->GetLineState() > net_line_state::kIdle; }

bool CPhoneLine::IsIncoming() { return m_pNetLine != nullptr && m_pNetLine->IsIncoming(); }

bool CPhoneLine::IsLineEnabled() const { return m_pNetLine != nullptr && m_pNetLine->IsEnabled(); }

// The hold flags are cleared first. The studio is stored before the network seize, because a
// successful seize keeps it. The timer restarts whether or not the seize succeeds.
bool CPhoneLine::Seize(const HStudioBase& studio) {
    CHECK_ON_PUMP();
    TRACE_INFO("CPhoneLine::Seize() (%X)\n", static_cast<unsigned>(GetIndex()));
    SetHoldState(false, false);
    if (m_pNetLine == nullptr) {
        TRACE_ERROR("CPhoneLine::Seize(): ERROR: Null m_pPHTline!\n");
        return false;
    }
    m_studio = studio;
    const int32_t result = m_pNetLine->Seize(m_dialNumber);
    TRACE_INFO("m_pPHTline->seize() -> %d (status=%d)\n", result, m_pNetLine->GetLineState());
    m_timer.Start();
    // Example: three failed seizes followed by a success leave seizeFailed at 3, with
    // seizeFailedSinceSuccess back at 0 and outgoing up by 1.
    if (result == 0) {
        ++m_counters.outgoing;
        m_counters.seizeFailedSinceSuccess = 0;
        return true;
    }
    ++m_counters.seizeFailed;
    ++m_counters.seizeFailedSinceSuccess;
    // The state is read after the failed seize; a line that is still idle counts as a failure on
    // an idle line.
    if (IsIdle()) {
        ++m_counters.seizeFailedOnIdle;
        TRACE_INFO("Warning: Seize failed on idle line! (B%d-P%d-CH%d, count=%u)\n", m_pNetLine->GetBoard(),
                   m_pNetLine->GetPort(), m_pNetLine->GetChannel(), m_counters.seizeFailedOnIdle);
    }
    m_studio.Release();
    return false;
}

// The called number is read before the state check only so that both error traces can name it.
bool CPhoneLine::Accept(int32_t mode, const HStudioBase& studio) {
    CHECK_ON_PUMP();
    SetHoldState(false, false);
    if (m_pNetLine == nullptr) {
        TRACE_ERROR("CPhoneLine::Accept(): ERROR: Null m_pPHTline!\n");
        return false;
    }
    const CRefString called = GetCalledNumber().GetPlain();
    // Only a line in the inbound ringing state can be accepted; in any other state the studio
    // handle is left untouched.
    if (m_pNetLine->GetLineState() != net_line_state::kInRinging) {
        TRACE_ERROR("ERROR: CPhoneLine::Accept() line (pos %d, #%s) not in ls_inring, state = %d:%s\n", m_nPosition,
                    static_cast<const char*>(called), m_pNetLine->GetLineState(), m_pNetLine->GetStateName());
        return false;
    }
    m_studio = studio;
    const int32_t result = m_pNetLine->Accept(mode);
    TRACE_INFO("m_pPHTline->accept(%d) -> %d (status=%d)\n", mode, result, m_pNetLine->GetLineState());
    // Unlike Seize, this changes no counters or timer; an incoming call is counted through
    // CountIncomingCall.
    if (result == 0)
        return true;
    m_studio.Release();
    TRACE_ERROR("Error:CPhoneLine::Accept (pos %d, #%s) m_pPHTline->accept() returned false\n", m_nPosition,
                static_cast<const char*>(called));
    return false;
}

void CPhoneLine::MakeBusy(bool on) {
    CHECK_ON_PUMP();
    TRACE_INFO("CPhoneLine::MakeBusy(%s)\n", OnOff(on));
    if (m_pNetLine == nullptr) {
        TRACE_ERROR("CPhoneLine::MakeBusy(): ERROR: Null m_pPHTline!\n");
        return;
    }
    // The busy-out result is only traced; the caller learns nothing of it.
    const int32_t result = m_pNetLine->BusyOut(on);
    TRACE_INFO("m_pPHTline->busyout(%s) -> %d (status=%d)\n", OnOff(on), result, m_pNetLine->GetLineState());
}

// Both flags are always written together, so a call with hold false leaves no stale ready flag to
// be read later.
void CPhoneLine::SetHoldState(bool hold, bool ready) {
    CHECK_ON_PUMP();
    m_bHold = hold;
    m_bReadyHold = ready;
}

CPhoneNumber CPhoneLine::GetCallerNumber() {
    if (IsIncoming())
        return CPhoneNumber(GetCallerId());
    return m_phoneNumber;
}

// Only the plain form is kept; Seize hands it to the network line.
void CPhoneLine::SetDialNumber(const CPhoneNumber& number) { m_dialNumber = number.GetPlain(); }

// m_pNetLine points into the owned line, so adopting another line frees the previous owned one.
void CPhoneLine::AdoptNetLine(std::unique_ptr<CNetLineLink> line) {
    m_pOwnedNetLine = std::move(line);
    m_pNetLine = m_pOwnedNetLine.get();
}

bool CPhoneLine::AddDirectoryNumber(const CPhoneNumber& number) { return m_numbers.AddTailUnique(number); }

// The partner handle is released only when the flag is cleared; setting it keeps whatever partner
// was stored.
void CPhoneLine::SetTromboned(bool tromboned) {
    CHECK_ON_PUMP();
    m_bTromboned = tromboned;
    if (!tromboned)
        m_partner.Release();
}

// Restarting the timer makes GetSecondsOnTimer count from this ring.
void CPhoneLine::CountIncomingCall() {
    ++m_counters.incoming;
    m_timer.Start();
}

// Without an application the event is dropped without a trace.
void CPhoneLine::PostPhLineEvent(int32_t id) {
    if (CApplication* application = GetApplication())
        application->PhLineEvent(HPhoneLine(this), id);
}

CRefString CPhoneLine::GetName() const {
    if (m_pNetLine == nullptr)
        return CRefString("<no line>");
    // snprintf truncates a name longer than 47 characters rather than overrunning the buffer.
    char name[48];
    std::snprintf(name, sizeof name, "B%d-P%d-CH%d", m_pNetLine->GetBoard(), m_pNetLine->GetPort(),
                  m_pNetLine->GetChannel());
    return CRefString(name);
}

void CPhoneLine::HandleRequest(CMessage& request) {
    switch (static_cast<int32_t>(request.GetId())) {
    case kSetStudioRequest:
        // The studio is replaced directly, without a seize or accept, and the previous handle is
        // let go.
        m_studio = HStudioBase(GetObjectRef(request, MakeTag("STU")));
        return;
    case kDropRequest:
        Drop();
        return;
    case kDialKeyRequest:
        // The integer under KEY_ is narrowed to char.
        DialKey(static_cast<char>(request.GetInt(MakeTag("KEY_"))));
        return;
    case kCallerIdRequest: {
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        // A failed SetString skips the send, and both failures give the same trace.
        if (!reply.SetString(MakeTag("C_ID"), GetCallerId()) || !SendResult(reply))
            TRACE_ERROR("CPhoneLine::Dispatch2: Unable to send result!\n");
        return;
    }
    case kCalledNumberRequest: {
        CMessage reply(16, 16);
        reply.CopyReplyHeader(&request);
        if (!reply.SetString(MakeTag("CNUM"), GetCalledNumber()) || !SendResult(reply))
            TRACE_ERROR("CPhoneLine::Dispatch2: Unable to send result!\n");
        return;
    }
    case kMakeBusyRequest:
        // Only a positive value turns busy-out on; 0 or a negative value turns it off.
        MakeBusy(request.GetInt(MakeTag("_ON_")) > 0);
        return;
    case kNumbersRequest:
        ReplyNumbers(request);
        return;
    case kIsCalledNumberRequest: {
        CPhoneNumber number;
        // The number arrives in its stored form and is compared with the full rules of
        // IsCalledNumber.
        number.AssignStored(request.GetString(MakeTag("PNUM")));
        ReplyFlag(request, IsCalledNumber(number));
        return;
    }
    case kIsIdleRequest:
        ReplyFlag(request, IsIdle());
        return;
    case kInUseRequest:
        ReplyFlag(request, InUse());
        return;
    case kRouteRequest:
        ReplyRoute(request);
        return;
    case kIsInsideRequest:
        ReplyFlag(request, IsInsideLine());
        return;
    // An unknown id gets no reply at all.
    default:
        TRACE_ERROR("CPhoneLine::Dispatch2: Error: Unknown message (%u)!\n", request.GetId());
        return;
    }
}

void CPhoneLine::ReplyFlag(CMessage& request, bool flag) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    // RES_ carries 1 for true and 0 for false.
    reply.SetInt(MakeTag("RES_"), flag ? 1 : 0);
    if (!SendResult(reply))
        TRACE_ERROR("CPhoneLine::Dispatch2: Unable to send result!\n");
}

// Numbers go under indexed tags from 0 up, in list order, and the loop stops at the first tag that
// cannot be added. NNUM counts only the numbers written. Example: five numbers where the fourth
// fails give NNUM 3.
void CPhoneLine::ReplyNumbers(CMessage& request) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    int32_t count = 0;
    NumberPosition position = nullptr;
    for (const CPhoneNumber* number = GetFirstPhoneNumber(position); number != nullptr;
         number = GetNextPhoneNumber(position)) {
        if (!reply.SetString(GetIndexedTag(count), *number))
            break;
        ++count;
    }
    reply.SetInt(MakeTag("NNUM"), count);
    if (!SendResult(reply))
        TRACE_ERROR("CPhoneLine::Dispatch2: Unable to send result!\n");
}

// Without audio services or a route, the reply is still sent with no RRFT field. RRFT holds the
// host, the device and the channel of the route's node address.
void CPhoneLine::ReplyRoute(CMessage& request) {
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    CAudioEndpointServices* audio = GetAudioEndpointServices();
    Route64* route = GetRoute64();
    if (audio != nullptr && route != nullptr) {
        const NodeAddress address = audio->GetNodeAddress(*route);
        const uint32_t values[] = {address.GetHost().GetValue(), static_cast<uint32_t>(address.GetDevice()),
                                   static_cast<uint32_t>(address.GetChannel())};
        if (!reply.SetDwordArray(MakeTag("RRFT"), 3, values))
            TRACE_ERROR("CPhoneLine::Dispatch2: Unable to add the route!\n");
    }
    if (!SendResult(reply))
        TRACE_ERROR("CPhoneLine::Dispatch2: Unable to send result!\n");
}
