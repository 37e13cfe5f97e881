// CStudio: the line manager's events (a call rings, connects, gets or loses its audio, changes
// state or drops, the free lines of a number change), the telling of directors, and the seize
// of a phone line for an outgoing call.
#include "calls/Studio.h"

#include "calls/Application.h"
#include "calls/CallAudio.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/LineQueue.h"
#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"

#include <algorithm>
#include <optional>

// The traces of this file go to the studio's trace module.
TRACE_MODULE_OF(trace_modules::kStudio);

namespace {

// A phone line is named by its index in hexadecimal, so index 26 is traced as "1A"; an invalid
// handle is traced as "<NULL>".
CRefString LineName(const HPhoneLineBase& line) {
    if (!line.IsValid())
        return CRefString("<NULL>");
    char name[32];
    std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(line.GetBody()->GetIndex()));
    return CRefString(name);
}

CRefString DirectorName(const HCallDirector& director) {
    return director.IsValid() ? director->GetName() : CRefString("<none>");
}

// A state the line manager sets for a call that no director of this studio holds: ringing, taken
// by another studio, or held for every studio of the number once the studio that had it is gone.
bool IsCallOfOthers(uint16_t state) {
    return state == LINE_STATE_RINGING || state == LINE_STATE_USED_ELSEWHERE || state == LINE_STATE_HOLD ||
           state == LINE_STATE_READY_HOLD;
}

}  // namespace

// The value carries the new state for a line-state event and is zero for the other events.
void CStudio::PostLineEvent(const HPhoneLineBase& line, uint32_t value, int32_t id) {
    // Without an application the event has nowhere to run: it is dropped, as when the pool is dry.
    if (CApplication* application = GetApplication())
        application->PostStudioLine(static_cast<CMsgTarget*>(this), line, value, id);
}

// Unlike the other line manager events, a ring is not posted: it runs at once on the pump and
// gives the caller the studio line it took, or -1 when no line is free.
int32_t CStudio::LMRingLine(HPhoneLineBase line) {
    CHECK_ON_PUMP();
    const int32_t index = FindLineForCall(line, line.GetPosition());
    if (index < 0) {
        TRACE_ERROR("ERROR:CStudio::LMRingLine:: No Line Available\n");
        return -1;
    }
    CStudioLine& studioLine = m_lines[index];
    studioLine.SetPhoneLine(line);
    // Every ringing line joins the ring queue, but only a position that cannot be made busy joins
    // the ring list too.
    m_ringQueue.push_back(index);
    if (!studioLine.CanMakeBusy())
        m_ringList.push_back(index);
    // With an empty director every director is sent the state as others see it, so each is rung by
    // UpdateCallDirectorLine.
    UpdateLineState(HCallDirector(), index, LINE_STATE_RINGING);
    return index;
}

// The drop is posted and runs later through DoLMDropLine; DropFarLine is the path that runs it at
// once.
void CStudio::LMDropLine(HPhoneLineBase line) {
    TRACE_INFO("CStudio::LMDropLine: Post!\n");
    PostLineEvent(line, 0, MSG_DROP_LINE);
}

void CStudio::DropFarLine(const HPhoneLineBase& line) {
    CHECK_ON_PUMP();
    DoLMDropLine(line);
}

void CStudio::LMAudioReady(HPhoneLineBase line) { PostLineEvent(line, 0, MSG_AUDIO_READY); }

void CStudio::LMAudioClear(HPhoneLineBase line) { PostLineEvent(line, 0, MSG_AUDIO_CLEAR); }

void CStudio::LMConnectLine(HPhoneLineBase line) { PostLineEvent(line, 0, MSG_CONNECT_LINE); }

void CStudio::LMUpdateLineState(HPhoneLineBase line, uint16_t state) { PostLineEvent(line, state, MSG_LINE_STATE); }

void CStudio::LMNotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) {
    if (CApplication* application = GetApplication())
        application->PostStudioNumber(static_cast<CMsgTarget*>(this), number, available, used, MSG_AVAILABLE_LINES);
}

int32_t CStudio::FindLineForCall(const HPhoneLineBase& line, int32_t position) {
    CHECK_ON_PUMP();
    const CPhoneNumber called = line.GetCalledNumber();
    if (position >= 0) {
        CStudioLine* studioLine = GetLine(position);
        if (studioLine == nullptr || studioLine->IsInUse() || !studioLine->HasMappedNumber(called))
            return -1;
        return position;
    }
    for (int32_t i = 0; i < kLineCount; ++i) {
        if (!m_lines[i].IsInUse() && m_lines[i].HasMappedNumber(called))
            return i;
    }
    return -1;
}

// Only a line in use can match, and the first such line showing this phone line wins.
int32_t CStudio::FindAssociatedStudioLine(const HPhoneLineBase& line) {
    CHECK_ON_PUMP();
    for (int32_t i = 0; i < kLineCount; ++i) {
        if (m_lines[i].IsInUse() && m_lines[i].GetPhoneLine() == line)
            return i;
    }
    return -1;
}

uint16_t CStudio::IdleStateFor(const CStudioLine& line) const {
    return m_bBusyAll && line.CanMakeBusy() ? LINE_STATE_BUSY_ALL : LINE_STATE_IDLE;
}

// Every studio line showing the phone line is dropped, not only the first; a match in an unknown
// or call-less state ends the whole walk.
void CStudio::DoLMDropLine(const HPhoneLineBase& line) {
    const CRefString name = LineName(line);
    TRACE_INFO("->>-CStudio::LMDropLine(%s).\n", Text(name));
    if (!line.IsValid()) {
        TRACE_INFO("-<<-CStudio::LMDropLine(%d). FindAssociatedStudioLine failed!\n", -1);
        return;
    }
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (studioLine.GetPhoneLine() != line)
            continue;
        const uint16_t state = studioLine.GetState();
        if (!IsKnownLineState(state)) {
            TRACE_INFO("-<<-CStudio::LMDropLine: ERROR: Unknown line state (%d)! Line %d NOT dropped!\n", state, i);
            return;
        }
        if (IsCallLessState(state)) {
            TRACE_INFO("-<<-CStudio::LMDropLine: Line state (%s)! Line %d NOT dropped!\n", studioLine.GetStateName(),
                       i);
            return;
        }
        TRACE_INFO("----CStudio::LMDropLine: Line %d state (%s).\n", i, studioLine.GetStateName());
        TRACE_INFO("CStudio::LMDropLine: Make line %d idle\n", i);
        // The owner is told with the caller id while the studio line still names it, since Reset
        // follows.
        if (studioLine.GetOwner().IsValid()) {
            const CRefString callerId = line.GetCallerId();
            studioLine.GetOwner()->DropLine(callerId, i);
        }
        // All directors see the line go idle, or busy-all when busy-all is on and the position can
        // be made busy.
        UpdateLineState(HCallDirector(), i, IdleStateFor(studioLine));
        studioLine.Reset();
        CCallAudio* audio = GetCallAudio();
        Route64* endpoint = line.GetRoute64();
        // The call's audio endpoint is cut from the audio routes when both the router and the
        // endpoint exist.
        if (audio != nullptr && endpoint != nullptr)
            audio->Disconnect(endpoint);
        RemoveFromQueuesAfterDrop(i);
    }
    TRACE_INFO("-<<-CStudio::LMDropLine(%s).\n", Text(name));
}

// Only remote calls of the named host are let go; local calls and calls of other hosts stay.
void CStudio::LetGoOfCallsOfHost(uint32_t hostId) {
    CHECK_ON_PUMP();
    std::vector<HPhoneLineBase> calls;
    for (const CStudioLine& studioLine : m_lines) {
        const HPhoneLineBase& line = studioLine.GetPhoneLine();
        if (studioLine.IsInUse() && line.IsValid() && !line.GetBody()->IsLocal() &&
            line.GetBody()->GetHostId() == hostId)
            calls.push_back(line);
    }
    if (!calls.empty())
        TRACE_INFO("CStudio[%s]::LetGoOfCallsOfHost: host %08x binds the studio anew: %d calls let go\n", Text(m_name),
                   hostId, static_cast<int>(calls.size()));
    // The handles were copied out first, so each drop works on a handle that the resets inside
    // DoLMDropLine do not touch.
    for (const HPhoneLineBase& line : calls)
        DoLMDropLine(line);
}

void CStudio::RemoveFromQueuesAfterDrop(int32_t line) {
    RemoveLine(m_readyHoldQueue, line);
    if (!m_readyHoldQueue.empty())
        UpdateLineState(HCallDirector(), m_readyHoldQueue.front(), LINE_STATE_READY_HOLD_NEXT);
    // The ring list and the hold queue let the line go as well: a dropped line must not be taken
    // again by a later next.
    RemoveLine(m_ringQueue, line);
    RemoveLine(m_ringList, line);
    RemoveLine(m_holdQueue, line);
}

void CStudio::TakeFromRingQueue(int32_t line) {
    // The trace is written only when the line was in the ring queue.
    if (RemoveLine(m_ringQueue, line))
        TRACE_INFO("Line %d taken from RingQueue\n", line);
    // A line that no longer rings leaves the ring list as well, so that a later busy-all is not
    // held back by a call already answered.
    RemoveLine(m_ringList, line);
}

// An unseen answer is handled first; otherwise only a line on air starts the hybrid of its column,
// and every other state just traces.
void CStudio::ConnectLine(const HPhoneLineBase& line) {
    const CRefString name = LineName(line);
    TRACE_INFO("->>-CStudio::ConnectLine(%s).\n", Text(name));
    const int32_t index = FindAssociatedStudioLine(line);
    if (index < 0) {
        TRACE_INFO("-<<-CStudio::ConnectLine(%s). FindAssociatedStudioLine failed!\n", Text(name));
        return;
    }
    TRACE_INFO("CStudio::ConnectLine(%s): Found line %d\n", Text(name), index);
    const CStudioLine& studioLine = m_lines[index];
    if (TakeCallAnsweredUnseen(index)) {
        TRACE_INFO("-<<-CStudio::ConnectLine(%s).\n", Text(name));
        return;
    }
    if (studioLine.GetState() == LINE_STATE_ON_AIR) {
        CHybrid* hybrid = GetHybrid(studioLine.GetColumn());
        CCallAudio* audio = GetCallAudio();
        if (hybrid == nullptr) {
            TRACE_INFO("CStudio::ConnectLine(%s): No hybrid for column %d!\n", Text(name), studioLine.GetColumn());
        } else {
            TRACE_INFO("CStudio::ConnectLine(%s): Start hybrid %d\n", Text(name), studioLine.GetColumn());
            if (audio != nullptr)
                audio->StartHybrid(hybrid);
        }
    } else {
        TRACE_INFO("CStudio::ConnectLine(%s): Line not connected to hybrid! Can't start hybrid!\n", Text(name));
    }
    TRACE_INFO("-<<-CStudio::ConnectLine(%s).\n", Text(name));
}

// Only an ownerless line showing another's call that is not already in this studio's hold queues
// is taken. It leaves the ring queue first so that a later next does not offer it again, then is
// held with no director and not made ready.
bool CStudio::TakeCallAnsweredUnseen(int32_t index) {
    CStudioLine& studioLine = m_lines[index];
    if (studioLine.GetOwner().IsValid() || !IsCallOfOthers(studioLine.GetState()) || IsOwnHeldLine(index))
        return false;
    TRACE_INFO("CStudio::ConnectLine: line %d was answered for this studio unseen (%s): held for its directors\n",
               index, studioLine.GetStateName());
    TakeFromRingQueue(index);
    StartHold(HCallDirector(), studioLine, false);
    return true;
}

// The line's audio is cut first and then routed again only to its owner at the owner's column; a
// line without an owner stays cut off.
void CStudio::AudioReady(const HPhoneLineBase& line) {
    const CRefString name = LineName(line);
    TRACE_INFO("->>-CStudio::AudioReady(%s).\n", Text(name));
    const int32_t index = FindAssociatedStudioLine(line);
    if (index < 0) {
        TRACE_INFO("-<<-CStudio::AudioReady(%s). FindAssociatedStudioLine failed!\n", Text(name));
        return;
    }
    TRACE_INFO("CStudio::AudioReady(%s): Found line %d\n", Text(name), index);
    line.DisconnectAudio();
    const CStudioLine& studioLine = m_lines[index];
    if (studioLine.GetOwner().IsValid())
        ConnectLineAudio(studioLine.GetOwner(), index, studioLine.GetColumn(), true);
    TRACE_INFO("-<<-CStudio::AudioReady(%s).\n", Text(name));
}

// Only the audio endpoint is cut; the studio line keeps its state and its call.
void CStudio::DoLMAudioClear(const HPhoneLineBase& line) {
    const CRefString name = LineName(line);
    TRACE_INFO("->>-CStudio::DoLMAudioClear(%s).\n", Text(name));
    CCallAudio* audio = GetCallAudio();
    Route64* endpoint = line.GetRoute64();
    if (audio != nullptr && endpoint != nullptr)
        audio->Disconnect(endpoint);
    TRACE_INFO("-<<-CStudio::DoLMAudioClear(%s).\n", Text(name));
}

// The line manager's state is shown only on lines that show another's call and are not held in
// this studio's own queues, so a line a director holds keeps the studio's own state.
void CStudio::UpdateLineStateByPhoneLine(const HPhoneLineBase& line, uint16_t state) {
    const CRefString name = LineName(line);
    TRACE_INFO("->>-CStudio::UpdateLineState(phline=%s,state=%d)\n", Text(name), state);
    bool shown = false;
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (!studioLine.IsInUse() || studioLine.GetPhoneLine() != line)
            continue;
        shown = true;
        if (IsCallOfOthers(studioLine.GetState()) && !IsOwnHeldLine(i))
            UpdateLineState(HCallDirector(), i, state);
    }
    // A call that no line in use shows may still be placed at its position by ShowCallOfOthers.
    if (!shown)
        ShowCallOfOthers(line, state);
    TRACE_INFO("-<<-CStudio::UpdateLineState(phline=%s,state=%d)\n", Text(name), state);
}

// A line is this studio's own hold when it waits in either the hold queue or the ready-hold queue.
bool CStudio::IsOwnHeldLine(int32_t line) const {
    return ContainsLine(m_holdQueue, line) || ContainsLine(m_readyHoldQueue, line);
}

void CStudio::ShowCallOfOthers(const HPhoneLineBase& line, uint16_t state) {
    // A studio bound after the call began (its hub restarted) shows it at the call's position.
    if (!line.IsValid() || !IsCallOfOthers(state) || state == LINE_STATE_RINGING)
        return;
    const int32_t index = FindLineForCall(line, line.GetPosition());
    // A call without a position is not shown, even when the search found a free line for it.
    if (index < 0 || line.GetPosition() < 0)
        return;
    m_lines[index].SetPhoneLine(line);
    UpdateLineState(HCallDirector(), index, state);
}

// A negative count of available lines means busy-all: every free mapped line is marked busy-all
// and lines in use are left alone.
void CStudio::NotifyAvailableLineChange(const CPhoneNumber& number, int32_t available, int32_t used) {
    const CRefString plain = number.GetPlain();
    const bool busyAll = available < 0;
    if (busyAll)
        TRACE_INFO("->>-CStudio::NotifyAvailableLineChange(phnum=%s,nAvlLines=BUSY_ALL)\n", Text(plain));
    else
        TRACE_INFO("->>-CStudio::NotifyAvailableLineChange(phnum=%s,nAvlLines=%d)\n", Text(plain), available);
    int32_t inUse = 0;
    int32_t free = 0;
    for (const CStudioLine& line : m_lines) {
        if (!line.HasMappedNumber(number))
            continue;
        if (line.IsInUse())
            ++inUse;
        else
            ++free;
    }
    const int32_t mapped = inUse + free;
    const int32_t phones = available + used;
    int32_t excess = 0;
    int32_t toFlag = kLineCount;
    uint16_t flagState = LINE_STATE_BUSY_ALL;
    if (busyAll) {
        TRACE_INFO("CStudio::NotifyAvailableLineChange: Mark all as unavailable (BUSY_ALL)!\n");
    } else {
        // Mapped lines beyond the number's phones are excess. For example, with four free mapped
        // lines, available 1 and used 2, there are 3 phones, so excess is 1 and toFlag is max(4 -
        // 1 - 1, 0) = 2: one line becomes invalid, two become shared-unavailable, and one stays
        // free to match the one available.
        excess = std::max(mapped - phones, 0);
        toFlag = std::max(free - excess - available, 0);
        flagState = LINE_STATE_SHARED_UNAVAILABLE;
        TRACE_INFO("CStudio::NotifyAvailableLineChange: Mark %d available, %d unavailable!\n", available, toFlag);
    }
    // The walk goes from the highest index down, so the lines marked are the highest ones and the
    // lowest, which FindLineForCall tries first, stay free.
    for (int32_t i = kLineCount - 1; i >= 0; --i) {
        CStudioLine& line = m_lines[i];
        if (!line.HasMappedNumber(number))
            continue;
        if (line.IsInUse()) {
            // A line in use that falls in the excess is reset and shown as invalid.
            if (excess > 0) {
                --excess;
                line.Reset();
                UpdateLineState(HCallDirector(), i, LINE_STATE_INVALID);
            }
            continue;
        }
        if (excess > 0) {
            --excess;
            UpdateLineState(HCallDirector(), i, LINE_STATE_INVALID);
        } else if (toFlag > 0) {
            --toFlag;
            UpdateLineState(HCallDirector(), i, flagState);
        } else if (line.GetState() == LINE_STATE_SHARED_UNAVAILABLE || line.GetState() == LINE_STATE_INVALID ||
                   line.GetState() == LINE_STATE_BUSY_ALL) {
            UpdateLineState(HCallDirector(), i, LINE_STATE_IDLE);
        }
    }
    TRACE_INFO("-<<-CStudio::NotifyAvailableLineChange(phnum=%s,nAvlLines=%d)\n", Text(plain), available);
}

// Directors are told only when SetLineState reports a change, so the same state set twice is sent
// once; a line outside 0 to 11 is ignored.
void CStudio::UpdateLineState(const HCallDirector& director, int32_t line, uint16_t state) {
    CHECK_ON_PUMP();
    const CRefString name = DirectorName(director);
    TRACE_INFO("->>-CStudio::UpdateLineState(calldir=%s,nline=%d,state=%d)\n", Text(name), line, state);
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr)
        return;
    if (!studioLine->SetLineState(state)) {
        TRACE_INFO("-<<-CStudio::UpdateLineState: Line state has not changed (=%d)!\n", state);
        return;
    }
    UpdateCallDirectorLine(director, line);
    TRACE_INFO("-<<-CStudio::UpdateLineState(calldir=%s,nline=%d,state=%d)\n", Text(name), line, state);
}

// The named director gets the line's true state and every other director gets the state as others
// see it; with an empty handle all get the latter.
void CStudio::UpdateCallDirectorLine(const HCallDirector& director, int32_t line) {
    CHECK_ON_PUMP();
    const CRefString name = DirectorName(director);
    TRACE_INFO("->>-CStudio::UpdateCallDirectorLine(calldir=%s,nline=%d)\n", Text(name), line);
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr)
        return;
    const uint16_t state = studioLine->GetState();
    if (!IsKnownLineState(state)) {
        TRACE_INFO("-<<-CStudio::UpdateCallDirectorLine: ERROR: Unknown line state requested!\n");
        return;
    }
    const uint16_t othersState = StateForOthers(state);
    // A line with no column, which has a negative column, is reported in column 0.
    const int32_t column = std::max(studioLine->GetColumn(), 0);
    // Asked once for all directors, and only when one is told of the caller.
    std::optional<CRefString> callerId;
    const auto caller = [&] {
        if (!callerId)
            callerId = studioLine->CallerId();
        return *callerId;
    };
    // A copy: a director told of a change may detach.
    const std::vector<HCallDirector> directors = m_directors;
    for (const HCallDirector& each : directors) {
        const uint16_t sent = director.IsValid() && each == director ? state : othersState;
        // A director sent the ringing state is rung with the caller, one sent a held answered call
        // is told the caller, and every director then gets the state with its seconds in it.
        if (sent == LINE_STATE_RINGING)
            each->RingLine(caller(), line);
        else if (HoldsAnsweredCall(sent))
            TellCaller(each, caller(), line, column);
        each->LineState(line, column, sent, studioLine->GetSecondsInState());
    }
    TRACE_INFO("-<<-CStudio::UpdateCallDirectorLine(calldir=%s,nline=%d)\n", Text(name), line);
}

void CStudio::TellCaller(const HCallDirector& director, const CRefString& callerId, int32_t line, int32_t column) {
    // An outgoing call has no caller to tell.
    if (!callerId.IsEmpty())
        director->AnswerLine(callerId, line, column);
}

// The line shows reserved while the line manager group is asked for a phone line for its mapped
// number; when there is no group or the seize fails, it goes back to idle and false is returned.
bool CStudio::SeizeLine(int32_t line) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::SeizeLine(nLine=%d)\n", line);
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->IsAvailable()) {
        TRACE_INFO("-<<-CStudio::SeizeLine(nLine=%d): Line not available!\n", line);
        return false;
    }
    studioLine->SetLineState(LINE_STATE_RESERVED);
    const HStudioBase self(static_cast<CStudioBase*>(this));
    const HPhoneLineBase phoneLine = m_pGroup != nullptr
                                         ? m_pGroup->RequestSeizeLine(studioLine->GetMappedNumber(), self, false, line)
                                         : HPhoneLineBase();
    if (!phoneLine.IsValid()) {
        studioLine->SetLineState(LINE_STATE_IDLE);
        TRACE_INFO("-<<-CStudio::SeizeLine(nLine=%d): Seize failed!\n", line);
        return false;
    }
    const CRefString name = LineName(phoneLine);
    TRACE_INFO("-<<-CStudio::SeizeLine(nLine=%d): Seized line %s\n", line, Text(name));
    // The studio line keeps the seized phone line, so later events for it are found by
    // FindAssociatedStudioLine.
    studioLine->SetPhoneLine(phoneLine);
    return true;
}
