// The PHT line: seizing, digit collection and the two time-outs.
#include "NetAccess/NetPHTline.h"

#include "NetAccess/IsdnMessages.h"
#include "NetAccess/IsdnPort.h"
#include "NetAccess/LineTimerService.h"
#include "RegistryAccess/NetRegCommon.h"
#include "foundation/ThreadCheck.h"
#include "foundation/Trace.h"

#include <cstring>

TRACE_MODULE_OF(trace_modules::kNetAccessLine);

namespace st = net_line_state;

namespace {

// The special device of the call set-up sources and their channels.
constexpr std::int32_t kDialToneChannel = 2;
constexpr std::int32_t kBusyToneChannel = 3;

constexpr std::uint32_t kDefaultDialTimeout = 5;
constexpr std::uint32_t kDefaultSeizeTimeout = 15;

// On an out-of-range channel the failure is traced and the address is returned as Set left it.
NodeAddress ToneSource(std::int32_t channel) {
    NodeAddress address;
    if (!address.Set(HostId(0), NodeAddress::kLocalToneDevice, channel))
        TRACE_ERROR("CNetPHTline: tone channel %d out of range: the line has no tone source\n", channel);
    return address;
}

// A registry value of 0 means unset: OrDefault(0, 5) gives 5, and OrDefault(8, 5) gives 8.
std::uint32_t OrDefault(std::uint32_t seconds, std::uint32_t fallback) { return seconds == 0 ? fallback : seconds; }

}  // namespace

CNetPHTline::CNetPHTline(CIsdnPort* port, std::uint16_t bchan, std::int32_t index) : CNetIsdnLine(port, bchan, index) {}

// The id is taken and cleared under the port lock, so a time-out already running finds it stale
// and returns. The wait happens after the lock is released because OnLineTimer takes that same
// lock; waiting while holding it would block both threads.
CNetPHTline::~CNetPHTline() {
    std::uint64_t id = 0;
    {
        CIsdnPortLock lock(*GetPort());
        id = m_timerId;
        m_timerId = 0;
    }
    if (CLineTimerService* timers = GetPort()->GetLineTimers())
        timers->CancelAndWait(id);
}

// Each query while the line is seized with no digits restarts the seize time-out from its full
// length.
NodeAddress CNetPHTline::GetNodeAddress() const {
    const std::int32_t state = GetLineState();
    if (state == st::kSeized && m_TotalDigits == 0) {
        CIsdnPortLock lock(*GetPort());
        ArmTimer(m_seizeTimeout);
        return ToneSource(kDialToneChannel);
    }
    if (state == st::kFarEndBusy)
        return ToneSource(kBusyToneChannel);
    return CNetIsdnLine::GetNodeAddress();
}

// Arming cancels the previous time-out and keeps the new id, so only the latest one can act.
// Seconds become milliseconds, so 15 gives 15000. Without a time-out service nothing is armed and
// only an error is traced.
void CNetPHTline::ArmTimer(std::uint32_t seconds) const {
    CLineTimerService* timers = GetPort()->GetLineTimers();
    if (timers == nullptr) {
        TRACE_ERROR("SetWaitableTimer GetLastError() = %d\n", 6);
        return;
    }
    timers->Cancel(m_timerId);
    m_timerId = timers->Arm(seconds * 1000, const_cast<CNetPHTline*>(this));
}

// The id is cleared even without a service, so a late time-out still finds a mismatch.
void CNetPHTline::CancelTimer() const {
    if (CLineTimerService* timers = GetPort()->GetLineTimers())
        timers->Cancel(m_timerId);
    m_timerId = 0;
}

// A null ANI becomes "no ANI". The ANI text and the outgoing flag change before the state checks,
// so a refused or repeated seize still updates them, and a line already seized keeps its digits.
// The seize time-out is only read here; GetNodeAddress arms it. B-channel available is reported
// after the state-change event.
std::int32_t CNetPHTline::seize(const char* ani) {
    CIsdnPortLock lock(*GetPort());
    const char* text = ani == nullptr ? "no ANI" : ani;
    if (strnlen(text, kMaxWireCallingDigits + 1) > kMaxWireCallingDigits)
        return kLineBadArgument;
    SetIncomingFlag(false);
    if (!CopyNumber(m_aniText, sizeof m_aniText, text))
        return kLineBadArgument;
    const std::int32_t state = GetLineState();
    if (state == st::kSeized)
        return kLineDone;
    if (state != st::kIdle)
        return kLineRefused;
    m_TotalDigits = 0;
    m_calledNumber[0] = '\0';
    if (!CopyNumber(m_callingNumber, sizeof m_callingNumber, m_aniText))
        return kLineBadArgument;
    SetState(st::kSeized);
    m_seizeTimeout = OrDefault(CNetRegCommon().readTimeOutOnSeized(), kDefaultSeizeTimeout);
    Report(kLineEventBAvailable, st::kIdle, st::kSeized);
    return kLineDone;
}

std::int32_t CNetPHTline::dial(char digit) {
    CIsdnPortLock lock(*GetPort());
    return DialLocked(digit);
}

// Every key except '#' restarts the dial time-out, even when the buffer is full. The first key
// sets the expected length (9 or 0 give 14, 1 gives 11, others 7) and later keys set 24; the value
// is only kept for GetExpectedLength.
std::int32_t CNetPHTline::DialLocked(char digit) {
    if (GetLineState() != st::kSeized)
        return kLineRefused;
    if (digit != '#') {
        m_dialTimeout = OrDefault(CNetRegCommon().readTimeOutOnDial(), kDefaultDialTimeout);
        ArmTimer(m_dialTimeout);
    }
    if (m_TotalDigits == 0)
        m_expectedLength = digit == '9' || digit == '0' ? 14 : digit == '1' ? 11 : 7;
    else
        m_expectedLength = kMaxDigits;
    // '#' always ends the collection, so a full buffer can still be placed.
    if (digit != '#' && m_TotalDigits >= kMaxDigits)
        return kLineDone;
    // An empty number, for example '#' pressed first, is refused and leaves the line seized with
    // its time-out cancelled.
    if (digit == '#') {
        CancelTimer();
        m_digits[m_TotalDigits++] = '\0';
        if (!CopyNumber(m_calledNumber, sizeof m_calledNumber, m_digits))
            return kLineBadArgument;
        if (!CopyNumber(m_callingNumber, sizeof m_callingNumber, m_aniText))
            return kLineBadArgument;
        if (m_calledNumber[0] == '\0')
            return kLineBadArgument;
        return PlaceCall();
    }
    // '*' ends the string in m_digits yet still counts as a digit, so keys after it are stored
    // beyond the terminator: 1 2 * 3 # places a call to 12.
    if (digit == '*') {
        m_digits[m_TotalDigits++] = '\0';
        return kLineDone;
    }
    m_digits[m_TotalDigits++] = digit;
    m_digits[m_TotalDigits] = '\0';
    // Reported only on the first stored key, when m_TotalDigits reaches 1.
    if (m_TotalDigits == 1)
        Report(kLineEventBUnavailable, st::kSeized, st::kSeized);
    return kLineDone;
}

// A seized line has no call yet, so it is dropped locally with no clear request. Other states go
// through ClearCall, which refuses idle and earlier states.
std::int32_t CNetPHTline::disconnect() {
    CIsdnPortLock lock(*GetPort());
    if (GetLineState() != st::kSeized)
        return ClearCall();
    EndSeizure();
    return kLineDone;
}

// Entering idle through SetState also marks the line inactive and re-arms the B-channel-available
// event.
void CNetPHTline::EndSeizure() {
    CancelTimer();
    m_TotalDigits = 0;
    SetState(st::kIdle);
}

// The id is cleared before acting, so a repeated delivery of the same time-out is ignored.
void CNetPHTline::OnLineTimer(std::uint64_t id) {
    CHECK_ON_THREAD(*GetPort()->GetLineTimers());
    CIsdnPortLock lock(*GetPort());
    if (id != m_timerId)
        return;
    m_timerId = 0;
    if (GetLineState() != st::kSeized)
        return;
    // With digits the call is placed; a call that cannot be placed, like a
    // seizure without digits, returns the line to idle rather than leaving it seized.
    if (m_TotalDigits > 0 && DialLocked('#') == kLineDone)
        return;
    EndSeizure();
}
