// CStudioLine: the state of one studio line position, its timer, its lock and its audio.
#include "calls/StudioLine.h"

#include "calls/CallAudio.h"
#include "calls/LineState.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "platform/Clock.h"

TRACE_MODULE_OF(trace_modules::kStudioLine);

namespace {

// Only the low eight bits name a state's category. Two codes equal there count as one kind of
// state, so SetLineState keeps the timer running when only the high byte changes.
constexpr uint16_t kCategoryMask = 0x00FF;

}  // namespace

CStudioLine::CStudioLine() { Reset(); }

const char* CStudioLine::GetStateName() const { return LineStateName(m_nState); }

bool CStudioLine::SetLineState(uint16_t code) {
    // Computed before m_nState is overwritten. A repeated code returns false but still passes
    // through the release step below.
    const bool changed = code != m_nState;
    if ((code & kCategoryMask) != (m_nState & kCategoryMask)) {
        TRACE_INFO("CStudioLine::SetLineState: Update State Timer! (old time=%u sec)", GetSecondsInState());
        m_nStateStartMs = platform::MonotonicMs();
    }
    TRACE_INFO("CStudioLine::SetLineState: %s", GetStateName());
    // An unknown code is still stored after the trace. A known code without a call releases
    // m_phoneLine before the code is stored.
    if (!IsKnownLineState(code))
        TRACE_ERROR("CStudioLine::SetLineState: ERROR: Unknown line state requested! (0x%x)\n", code);
    else if (IsCallLessState(code))
        m_phoneLine.Release();
    m_nState = code;
    TRACE_INFO(" -> %s\n", GetStateName());
    return changed;
}

uint16_t CStudioLine::GetLineState(const HCallDirector& director) const {
    // Only the owning director sees the raw code, lock included. Any other director gets
    // StateForOthers of it, even for an unknown code that was traced.
    if (director == m_owner)
        return m_nState;
    if (!IsKnownLineState(m_nState))
        TRACE_ERROR("CStudioLine::GetLineState: ERROR: Unknown line state requested! (0x%x)\n", m_nState);
    return StateForOthers(m_nState);
}

uint32_t CStudioLine::GetSecondsInState() const {
    // The unsigned millisecond difference is floored to whole seconds: a start 2999 ms ago reads
    // 2.
    return static_cast<uint32_t>((platform::MonotonicMs() - m_nStateStartMs) / 1000);
}

void CStudioLine::ToggleLock() {
    // Without a phone line the state is left alone. States other than the six below are also
    // unchanged, and the trace then reports the current lock status.
    if (!m_phoneLine.IsValid())
        return;
    switch (m_nState) {
    case LINE_STATE_ON_AIR:
        m_nState = LINE_STATE_ON_AIR_LOCKED;
        break;
    case LINE_STATE_ON_AIR_LOCKED:
        m_nState = LINE_STATE_ON_AIR;
        break;
    case LINE_STATE_HANDSET:
        m_nState = LINE_STATE_HANDSET_LOCKED;
        break;
    case LINE_STATE_HANDSET_LOCKED:
        m_nState = LINE_STATE_HANDSET;
        break;
    case LINE_STATE_SPEAKER:
        m_nState = LINE_STATE_SPEAKER_LOCKED;
        break;
    case LINE_STATE_SPEAKER_LOCKED:
        m_nState = LINE_STATE_SPEAKER;
        break;
    default:
        break;
    }
    TRACE_INFO("CStudioLine::ToggleLock: Line [%d,%d] was %s\n", m_nIndex, m_nColumn,
               IsLocked() ? "LOCKED" : "UNLOCKED");
}

bool CStudioLine::IsLocked() const {
    return m_nState == LINE_STATE_ON_AIR_LOCKED || m_nState == LINE_STATE_HANDSET_LOCKED ||
           m_nState == LINE_STATE_SPEAKER_LOCKED;
}

// State code, index, mapping, busy flag, called number and cached caller id are kept. Only the
// call, owner, column, air mark and timer start are cleared.
void CStudioLine::Reset() {
    TRACE_INFO("CStudioLine::Reset\n");
    m_phoneLine.Release();
    m_owner.Release();
    m_nColumn = -1;
    m_bMovedFromAir = false;
    m_nStateStartMs = platform::MonotonicMs();
}

bool CStudioLine::ConnectAudio(Route64* source, const HCallDirector& director, int32_t column, uint16_t code,
                               bool connect) {
    // Without a phone line nothing changes, not even the column, owner or state.
    if (!m_phoneLine.IsValid()) {
        TRACE_ASSERT(m_phoneLine.IsValid());
        return false;
    }
    // Column, owner and state are stored before the endpoint check, so a line without a route
    // still records them when false is returned.
    const bool columnChanged = column != m_nColumn;
    m_nColumn = column;
    m_owner = director;
    const bool stateChanged = SetLineState(code);
    Route64* endpoint = m_phoneLine.GetRoute64();
    if (endpoint == nullptr) {
        TRACE_ASSERT(endpoint != nullptr);
        return false;
    }
    CCallAudio* audio = GetCallAudio();
    if (audio != nullptr) {
        // A null source disconnects the endpoint. Otherwise the audio is joined only when connect
        // is set and both ends have node addresses. Without call audio nothing is routed.
        if (source == nullptr)
            audio->Disconnect(endpoint);
        else if (connect && audio->HasNodeAddress(endpoint) && audio->HasNodeAddress(source))
            audio->Connect(endpoint, source);
    }
    return stateChanged || columnChanged;
}

void CStudioLine::SetMappedNumber(const CPhoneNumber& number) {
    m_mappedNumber = number;
    m_bMapped = true;
}

// A reserved position counts as in use even with no phone line.
bool CStudioLine::IsInUse() const { return m_phoneLine.IsValid() || m_nState == LINE_STATE_RESERVED; }

void CStudioLine::SetPhoneLine(const HPhoneLineBase& line) {
    m_phoneLine = line;
    // Clearing the cached id makes the next CallerId ask the new line.
    m_callerId = CRefString();
}

// An empty cached id counts as none, so a line whose caller id is empty is asked again on every
// call.
CRefString CStudioLine::CallerId() { return m_callerId.IsEmpty() ? UpdateCallerId() : m_callerId; }

CRefString CStudioLine::UpdateCallerId() {
    if (!m_phoneLine.IsValid())
        return CRefString();
    m_callerId = m_phoneLine.GetCallerId();
    return m_callerId;
}

CPhoneNumber CStudioLine::UpdateCalledNumber() {
    if (!m_phoneLine.IsValid())
        return CPhoneNumber();
    m_calledNumber = m_phoneLine.GetCalledNumber();
    return m_calledNumber;
}

void CStudioLine::SendDialKey(char key) {
    if (m_phoneLine.IsValid())
        m_phoneLine.DialKey(key);
}

// True only when a phone line is held and it reports itself an inside line.
bool CStudioLine::CanRequestOutsideLine() { return m_phoneLine.IsValid() && m_phoneLine.IsInsideLine(); }
