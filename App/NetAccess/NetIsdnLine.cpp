// The ISDN line: line operations as board commands, and the entry actions of
// its states.
#include "NetAccess/NetIsdnLine.h"

#include "NetAccess/CallsEnabled.h"
#include "NetAccess/IsdnMessages.h"
#include "NetAccess/IsdnPort.h"
#include "NetAccess/NetIsdnApi.h"
#include "RegistryAccess/NetRegCommon.h"
#include "RegistryAccess/NetRegParam.h"
#include "foundation/Trace.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kNetAccessLine);

namespace st = net_line_state;

// Accepts text of at most size-1 characters: strnlen scans no further than size, so with size 31 a
// 30-character number is copied and terminated at index 30. A 31-character one gives length 31 and
// returns false before anything is written. A null text copies as the empty string.
bool CopyNumber(char* field, std::size_t size, const char* text) {
    const char* source = text == nullptr ? "" : text;
    const std::size_t length = strnlen(source, size);
    if (length >= size)
        return false;
    std::memcpy(field, source, length);
    field[length] = '\0';
    return true;
}

// The line keeps the base's initial state, and m_l4Ref stays 0, until SetUp runs.
CNetIsdnLine::CNetIsdnLine(CIsdnPort* port, std::uint16_t bchan, std::int32_t index)
    : m_bchan(bchan), m_baseL4Ref(index), m_pPort(port) {}

// Resets the line without any event: not-ready is stored directly, both values are zeroed and the
// working L4 reference goes back to the base one.
void CNetIsdnLine::SetUp(std::int32_t pcm) {
    SetPcm(pcm);
    m_bActive = 0;
    StoreState(st::kNotReady);
    m_readValue = 0;
    m_storedValue = 0;
    m_l4Ref = m_baseL4Ref;
}

// Entry actions run before the new state is stored, so a B-channel-available event carries the old
// state as current; the state-change event always follows. Not-ready and idle re-arm that event,
// connected and out-ringing send it only while it is pending, and far-end-busy re-arms it first,
// so it is always sent there. Example: idle, then outringing, then connected reports B-channel
// available once, on entering outringing.
void CNetIsdnLine::SetState(std::int32_t state) {
    const std::int32_t previous = GetLineState();
    if (state == previous || state == st::kUnknown)
        return;
    switch (state) {
    case st::kNotReady:
    case st::kIdle:
        m_bActive = 0;
        m_bBAvailablePending = 1;
        break;
    case st::kConnected:
    case st::kOutRinging:
        m_bActive = 1;
        Announce(previous, state);
        break;
    case st::kFarEndBusy:
        m_bBAvailablePending = 1;
        Announce(previous, state);
        break;
    default:
        break;
    }
    StoreState(state);
    Report(kLineEventStateChange, previous, state);
}

void CNetIsdnLine::Announce(std::int32_t previous, std::int32_t next) {
    if (m_bBAvailablePending == 0)
        return;
    m_bBAvailablePending = 0;
    Report(kLineEventBAvailable, previous, next);
}

// Unlike call(), a number too long for its field is not refused: the field is emptied. The L4
// reference returns to the base one and the line is marked active and incoming; the state is not
// changed here.
void CNetIsdnLine::SetIncomingCall(std::int32_t callRef, const char* calling, const char* called) {
    m_callRef = callRef;
    m_l4Ref = m_baseL4Ref;
    m_bActive = 1;
    SetIncomingFlag(true);
    if (!CopyNumber(m_callingNumber, sizeof m_callingNumber, calling))
        m_callingNumber[0] = '\0';
    if (!CopyNumber(m_calledNumber, sizeof m_calledNumber, called))
        m_calledNumber[0] = '\0';
}

// Mode 0 rejects with cause 17, the one the trace names user busy, without changing state. Mode 1
// answers and is refused unless the line is ringing. Mode 2 sends alerting on the line's
// B-channel. Any other mode does nothing yet reports done. Without an API object the command is
// skipped, but the result and the state change stay the same.
std::int32_t CNetIsdnLine::accept(std::int32_t mode) {
    CIsdnPortLock lock(*m_pPort);
    CNetIsdnApi* api = m_pPort->GetApi();
    switch (mode) {
    case 0:
        m_cause = 17;
        TRACE_INFO("Sending PRIcauseUSER_BUSY line=%d,cref=%d,bchan=%d\n", m_baseL4Ref, m_callRef, m_bchan);
        if (api != nullptr)
            api->TraceIfUnsent(api->SendClearRequestWithCause(Ref(m_l4Ref), Ref(m_callRef), 17),
                               "SendClearRequestWithCause");
        return kLineDone;
    case 1:
        if (GetLineState() != st::kInRinging) {
            TRACE_ERROR(
                "Error: CNetIsdnLine::accept, trying to accept non-ringing line [bchan=%d,call_ref=%d, "
                "L4_ref=%d], state=%d:%s\n",
                m_bchan, m_callRef, m_l4Ref, GetLineState(), StateName(GetLineState()));
            return kLineRefused;
        }
        TRACE_INFO("Sending SendCONNECT_REQUEST line=%d,cref=%d,bchan=%d\n", m_baseL4Ref, m_callRef, m_bchan);
        if (api != nullptr)
            api->TraceIfUnsent(api->SendConnectRequest(Ref(m_l4Ref), Ref(m_callRef)), "SendConnectRequest");
        m_bActive = 1;
        // Entering connected marks the line active and may report B-channel available before the
        // state-change event.
        SetState(st::kConnected);
        return kLineDone;
    case 2:
        TRACE_INFO("Sending SendALERTING_REQUEST line=%d,cref=%d,bchan=%d\n", m_baseL4Ref, m_callRef, m_bchan);
        if (api != nullptr)
            api->TraceIfUnsent(
                api->SendAlertingRequest(Ref(m_l4Ref), Ref(m_callRef), static_cast<std::uint8_t>(m_bchan)),
                "SendAlertingRequest");
        return kLineDone;
    default:
        return kLineDone;
    }
}

std::int32_t CNetIsdnLine::disconnect() {
    CIsdnPortLock lock(*m_pPort);
    return ClearCall();
}

// Refuses lines in states 0 to 3 (unknown through idle), which have no call to clear. The state
// becomes disconnecting before the clear request goes out; that state has no entry action beyond
// the event.
std::int32_t CNetIsdnLine::ClearCall() {
    if (GetLineState() <= st::kIdle)
        return kLineRefused;
    SetState(st::kDisconnecting);
    if (CNetIsdnApi* api = m_pPort->GetApi())
        api->TraceIfUnsent(api->SendClearRequest(Ref(m_l4Ref), Ref(m_callRef)), "SendClearRequest");
    return kLineDone;
}

// Only records the flag: no lock, no command and no state change.
std::int32_t CNetIsdnLine::busyout(std::uint8_t flag) {
    m_bBusyOut = flag;
    return kLineDone;
}

// Sends no command; the line only enters suspending, with the last cause reset to -1.
std::int32_t CNetIsdnLine::suspend() {
    CIsdnPortLock lock(*m_pPort);
    if (GetLineState() != st::kConnected)
        return kLineRefused;
    m_cause = -1;
    SetState(st::kSuspending);
    return kLineDone;
}

// The text is ignored; the check only confirms that the line could take a call now.
std::int32_t CNetIsdnLine::prepare(const char*) {
    if (!g_bCallsEnabled || GetLineState() != st::kIdle)
        return kLineRefused;
    m_cause = -1;
    return kLineDone;
}

// The empty-number check runs before the lock is taken. A number refused by the length checks
// leaves both fields untouched, and the CopyNumber calls then enforce the field sizes as well.
std::int32_t CNetIsdnLine::call(const char* called, const char* calling) {
    if (called == nullptr || called[0] == '\0')
        return kLineBadArgument;
    CIsdnPortLock lock(*m_pPort);
    if (!g_bCallsEnabled)
        return kLineRefused;
    // Both numbers must fit the line's fields and the command's; nothing changes otherwise.
    if (strnlen(called, kMaxLineNumberLength + 1) > kMaxLineNumberLength ||
        strnlen(calling == nullptr ? "" : calling, kMaxWireCallingDigits + 1) > kMaxWireCallingDigits)
        return kLineBadArgument;
    if (!CopyNumber(m_calledNumber, sizeof m_calledNumber, called) ||
        !CopyNumber(m_callingNumber, sizeof m_callingNumber, calling))
        return kLineBadArgument;
    return PlaceCall();
}

// Rechecks the stored numbers because DialLocked in the PHT line reaches it without call(). On RBS
// or PRI circuits with a called number it sends an en-bloc request carrying both numbers, with
// presentation 1 when the registry asks to block caller ID, and it enters seize-pending after
// sending. Otherwise it enters seize-pending first and sends a request with only the B-channel and
// the L4 reference. Both paths reset the L4 reference to the base one and the call reference to 0.
std::int32_t CNetIsdnLine::PlaceCall() {
    if (!g_bCallsEnabled)
        return kLineRefused;
    if (std::strlen(m_calledNumber) > kMaxLineNumberLength || std::strlen(m_callingNumber) > kMaxWireCallingDigits)
        return kLineBadArgument;
    m_cause = -1;
    m_bActive = 1;
    SetIncomingFlag(false);
    CNetIsdnApi* api = m_pPort->GetApi();
    const std::uint32_t circuit = m_pPort->GetCircuitType();
    if ((circuit == kCircuitRbs || circuit == kCircuitPri) && m_calledNumber[0] != '\0') {
        m_l4Ref = m_baseL4Ref;
        m_callRef = 0;
        const std::uint8_t presentation = CNetRegCommon().readBlockCallerID() ? 1 : 0;
        if (api != nullptr)
            api->TraceIfUnsent(api->SendCallRequestEnBlock(static_cast<std::uint8_t>(m_bchan), m_calledNumber,
                                                           m_callingNumber, Ref(m_l4Ref), presentation),
                               "SendCallRequestEnBlock");
        SetState(st::kSeizePending);
        return kLineDone;
    }
    SetState(st::kSeizePending);
    m_l4Ref = m_baseL4Ref;
    m_callRef = 0;
    if (api != nullptr)
        api->TraceIfUnsent(api->SendCallRequest(static_cast<std::uint8_t>(m_bchan), Ref(m_l4Ref)), "SendCallRequest");
    TRACE_INFO("Enblock with a T1 CAS !\n");
    return kLineDone;
}
