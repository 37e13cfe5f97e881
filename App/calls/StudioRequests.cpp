// CStudio: what a studio does when a director acts on a console: select a line in a column,
// hold, drop, take the next caller, busy-all, record, delay dump, text, an outside line, and the
// moves of calls between the hybrids and the directors' handsets and speakers.
#include "calls/Studio.h"

#include "calls/CallAudio.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/LineQueue.h"
#include "calls/LineState.h"
#include "calls/PumpThread.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kStudio);

namespace {

// Takes the oldest entry of the queue; -1 when it is empty.
int32_t TakeOldest(std::deque<int32_t>& queue) {
    // The queues are filled with push_back, so the front is the line waiting longest. The entry is
    // removed as it is read.
    if (queue.empty())
        return -1;
    const int32_t line = queue.front();
    queue.pop_front();
    return line;
}

}  // namespace

void CStudio::HandleSelectLine(const HCallDirector& director, int32_t line, int32_t column) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::HandleSelectLine(%d,%d)\n", line, column);
    if (!director.IsValid())
        return;
    // An unknown index or an unmapped position ends the press with nothing changed.
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->IsMapped()) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Line is not valid!\n", line, column);
        return;
    }
    const bool talent = director->IsTalent();
    const bool idle = director->GetState() == 0;
    const int32_t target = director->GetConnectTarget();
    // Only a talent director with no call of its own (state 0) needs the column's hybrid before
    // anything is done. A producer or a busy talent goes on without it.
    if (talent && idle && GetHybrid(column) == nullptr) {
        TRACE_ERROR("-<<-CStudio::HandleSelectLine(%d,%d): No hybrid for this column!\n", line, column);
        return;
    }
    // Dispatch uses the state as this director sees it: the owner gets the raw code, other
    // directors StateForOthers of it. The same line can therefore take different branches on
    // different consoles.
    SelectInState(SSelect{director, *studioLine, line, column, target, talent}, studioLine->GetLineState(director));
}

void CStudio::SelectInState(const SSelect& select, uint16_t state) {
    const int32_t line = select.line;
    switch (state) {
    case LINE_STATE_IDLE:
        return SelectIdle(select);
    case LINE_STATE_RINGING:
        return SelectRinging(select);
    case LINE_STATE_HOLD:
    case LINE_STATE_TALENT_HOLD:
        return SelectHeld(select, state);
    case LINE_STATE_READY_HOLD:
    case LINE_STATE_READY_HOLD_NEXT:
        return SelectReadyHeld(select, state);
    case LINE_STATE_ON_AIR:
    case LINE_STATE_ON_AIR_LOCKED:
        return SelectOnAir(select);
    case LINE_STATE_HANDSET_LOCKED:
    case LINE_STATE_SPEAKER_LOCKED:
        return SelectLockedAtDirector(select);
    case LINE_STATE_HANDSET:
    case LINE_STATE_SPEAKER:
        return SelectAtDirector(select);
    // Lines used elsewhere, busy-all, shared-unavailable or reserved cannot be selected; the press
    // only traces.
    case LINE_STATE_USED_ELSEWHERE:
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_USED_ELSEWHERE! Ignored!\n", line);
        return;
    case LINE_STATE_BUSY_ALL:
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_BUSY_ALL! Ignored!\n", line);
        return;
    case LINE_STATE_SHARED_UNAVAILABLE:
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_SHARED_UNAVAILABLE! Ignored!\n", line);
        return;
    case LINE_STATE_RESERVED:
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_RESERVED! Ignored!\n", line);
        return;
    default:
        TRACE_ERROR("-<<-CStudio::HandleSelectLine(%d): ERROR: Unknown state (%d)!!!\n", line, state);
        return;
    }
}

// The producer test is checked before the target test. producerRefusal only labels the trace.
bool CStudio::MayTakeLine(const SSelect& select, const char* producerRefusal) const {
    if (select.IsProducerElsewhere()) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): %s Ignored!\n", select.line, select.column, producerRefusal);
        return false;
    }
    if (!select.HasKnownTarget()) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Unknown target. Ignored!\n", select.line, select.column);
        return false;
    }
    return true;
}

void CStudio::SelectIdle(const SSelect& select) {
    TRACE_INFO("CStudio::HandleSelectLine(%d): LINE_STATE_IDLE!\n", select.line);
    if (!MayTakeLine(select, "Line is idle."))
        return;
    SelectIdleLine(select.director, select.line, select.column, select.target);
}

void CStudio::SelectRinging(const SSelect& select) {
    const int32_t line = select.line;
    TRACE_INFO("CStudio::HandleSelectLine(%d): LINE_STATE_RINGING!\n", line);
    if (!MayTakeLine(select, "Line is ringing."))
        return;
    // The line leaves the ring queue before the accept request; if the accept is refused,
    // OfferAgain puts it back.
    TakeFromRingQueue(line);
    // Without a line manager group the accept counts as failed.
    if (m_pGroup == nullptr || !m_pGroup->RequestAcceptLine(true, select.studioLine.GetPhoneLine(),
                                                            HStudioBase(static_cast<CStudioBase*>(this)))) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Accept failed!\n", line, select.column);
        OfferAgain(line);
        return;
    }
    // connect is false here. For a talent in a hybrid column the position takes the column and the
    // ON_AIR state, but ConnectAudio does not join its audio to the hybrid.
    FinishSelect(select.director, line, select.column, false);
}

void CStudio::OfferAgain(int32_t line) {
    // What the line manager says of the call next (taken elsewhere, gone, answered for this
    // studio) changes the line; until then it rings here as before the press.
    if (m_lines[line].GetState() != LINE_STATE_RINGING)
        return;
    TRACE_INFO("CStudio::HandleSelectLine(%d): the call still rings: offered again\n", line);
    // Both lists are checked before push_back, so repeated offers add no duplicates. Only lines
    // that cannot make busy go back on the ring list.
    if (!ContainsLine(m_ringQueue, line))
        m_ringQueue.push_back(line);
    if (!m_lines[line].CanMakeBusy() && !ContainsLine(m_ringList, line))
        m_ringList.push_back(line);
    // An empty director handle is passed for the console update.
    UpdateCallDirectorLine(HCallDirector(), line);
}

void CStudio::SelectHeld(const SSelect& select, uint16_t state) {
    const int32_t line = select.line;
    TRACE_INFO(state == LINE_STATE_HOLD ? "CStudio::HandleSelectLine(%d): LINE_STATE_HOLD!\n"
                                        : "CStudio::HandleSelectLine(%d): LINE_STATE_TALENT_HOLD!\n",
               line);
    if (!MayTakeLine(select, "Line is on regular hold."))
        return;
    // A line found in the hold queue is taken from it directly. One not queued in plain HOLD must
    // first be accepted through the group, while a TALENT_HOLD line that is not queued goes
    // straight on.
    if (RemoveLine(m_holdQueue, line)) {
        TRACE_INFO("Line %d taken from HoldQueue\n", line);
    } else if (state == LINE_STATE_HOLD && !TakeLineHeldForAll(select.studioLine)) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Accept failed!\n", line, select.column);
        return;
    }
    // connect is true, so in a hybrid column ConnectAudio joins the call's audio to the hybrid
    // endpoint.
    FinishSelect(select.director, line, select.column, true);
}

bool CStudio::TakeLineHeldForAll(CStudioLine& studioLine) {
    // A call held by the line manager for every studio of its number (its studio went away): the
    // line manager gives it to this studio and tells the others it is used elsewhere.
    return m_pGroup != nullptr &&
           m_pGroup->RequestAcceptLine(true, studioLine.GetPhoneLine(), HStudioBase(static_cast<CStudioBase*>(this)));
}

void CStudio::SelectReadyHeld(const SSelect& select, uint16_t state) {
    const int32_t line = select.line;
    TRACE_INFO(state == LINE_STATE_READY_HOLD ? "CStudio::HandleSelectLine(%d): LINE_STATE_READY_HOLD!\n"
                                              : "CStudio::HandleSelectLine(%d): LINE_STATE_READY_HOLD_NEXT!\n",
               line);
    // A producer's select in another column moves a ready line to the head of the queue.
    if (state == LINE_STATE_READY_HOLD && select.IsProducerElsewhere()) {
        // Only the queue order changes; the producer takes nothing.
        MakeReadyNext(line);
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Make ready next!\n", line, select.column);
        return;
    }
    if (!MayTakeLine(select, "Line is ready next."))
        return;
    // Removing the line may remove the head, so whichever line is now first is set to NEXT.
    // Example: with queue 3,5, selecting 3 leaves 5, which becomes READY_HOLD_NEXT.
    if (RemoveLine(m_readyHoldQueue, line))
        TRACE_INFO("Line %d taken from ReadyHoldQueue\n", line);
    if (!m_readyHoldQueue.empty())
        UpdateLineState(HCallDirector(), m_readyHoldQueue.front(), LINE_STATE_READY_HOLD_NEXT);
    FinishSelect(select.director, line, select.column, true);
}

void CStudio::SelectOnAir(const SSelect& select) {
    const int32_t line = select.line;
    const int32_t column = select.column;
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_ON_AIR!\n", line);
    // Only a talent may act on an on-air line; a producer's press is refused.
    if (!select.talent) {
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Line is on-air. Ignored!\n", line, column);
        return;
    }
    // Pressing the line in the column it already uses toggles its lock; pressing a different
    // column moves it.
    if (select.studioLine.GetColumn() == column) {
        select.studioLine.ToggleLock();
        UpdateCallDirectorLine(select.director, line);
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): ToggleLock!\n", line, column);
        return;
    }
    // The target column is cleared first; this line sits in another column, so HandleDropActive
    // skips it. It is then routed to the new hybrid with its lock kept.
    HandleDropActive(select.director, false, column, -1);
    ConnectHybridAudio(select.director, line, column);
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Change hybrid!\n", line, column);
}

void CStudio::SelectLockedAtDirector(const SSelect& select) {
    // A producer press in column 0 toggles the lock off. A talent press brings back the
    // moved-from-air lines only when this line came from air. Any other press changes nothing.
    if (!select.talent && select.column == 0) {
        TRACE_INFO("Toggle lock!\n");
        select.studioLine.ToggleLock();
        UpdateCallDirectorLine(select.director, select.line);
    } else if (select.talent && select.studioLine.WasMovedFromAir()) {
        TRACE_INFO("Transfer all lines back to air!\n");
        UpdateLinesBackToHybrid(select.director, select.column);
    }
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): Line is LOCKED!\n", select.line);
}

void CStudio::SelectAtDirector(const SSelect& select) {
    const int32_t line = select.line;
    // A producer in a hybrid column sends the call to the ready queue, and a producer in column 0
    // toggles its lock. For a talent, lines taken from air return; otherwise this line goes to the
    // pressed hybrid.
    if (!select.talent && select.column > 0) {
        HoldLine(select.director, line, true);
    } else if (!select.talent) {
        select.studioLine.ToggleLock();
        UpdateCallDirectorLine(select.director, line);
    } else if (select.studioLine.WasMovedFromAir()) {
        TRACE_INFO("Transfer all lines back to air!\n");
        UpdateLinesBackToHybrid(select.director, select.column);
    } else {
        TRACE_INFO("----CStudio::HandleSelectLine(%d): Transfer to hybrid.\n", line);
        ConnectHybridAudio(select.director, line, select.column);
    }
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d): LINE_STATE_HANDSET or SPEAKER!\n", line);
}

void CStudio::SelectIdleLine(const HCallDirector& director, int32_t line, int32_t column, int32_t target) {
    // The column is cleared before seizing, so even a failed seize leaves its calls dropped.
    HandleDropActive(director, false, column, -1);
    // A failed seize ends here with no owner, column or state stored.
    if (!SeizeLine(line)) {
        TRACE_INFO("Seize Failed!\n");
        TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Exit and wait for AudioReady!\n", line, column);
        return;
    }
    CStudioLine& studioLine = m_lines[line];
    director->SeizeLine(line, column);
    studioLine.SetOwner(director);
    studioLine.SetColumn(column);
    director->SetSeizedLine(line);
    // Any non-zero column forces the hybrid; column 0 follows the director's connect target.
    // Example: column 2 gives ON_AIR, while column 0 with CONNECT_SPEAKER gives SPEAKER.
    const int32_t where = column != 0 ? CONNECT_HYBRID : target;
    if (where == CONNECT_HANDSET) {
        TRACE_INFO("CONNECT_HANDSET!\n");
        studioLine.SetLineState(LINE_STATE_HANDSET);
        UpdateCallDirectorLine(director, line);
    } else if (where == CONNECT_SPEAKER) {
        TRACE_INFO("CONNECT_SPEAKER!\n");
        studioLine.SetLineState(LINE_STATE_SPEAKER);
        UpdateCallDirectorLine(director, line);
    } else if (where == CONNECT_HYBRID) {
        TRACE_INFO("CONNECT_HYBRID!\n");
        studioLine.SetLineState(LINE_STATE_ON_AIR);
        UpdateCallDirectorLine(director, line);
    } else {
        // An unrecognised target leaves owner and column set but the state unchanged.
        TRACE_INFO("Unknown connect target!\n");
    }
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d): Exit and wait for AudioReady!\n", line, column);
}

void CStudio::FinishSelect(const HCallDirector& director, int32_t line, int32_t column, bool connect) {
    CStudioLine& studioLine = m_lines[line];
    // CallerId uses the cached id and asks the phone line only when none is held.
    const CRefString callerId = studioLine.CallerId();
    director->SelectLine(callerId, line, column);
    // keep is this line, so the sweep drops other calls in the column but never the one being
    // selected. Ownership is set only after that sweep.
    HandleDropActive(director, false, column, line);
    studioLine.SetOwner(director);
    ConnectLineAudio(director, line, column, connect);
    TRACE_INFO("-<<-CStudio::HandleSelectLine(%d,%d).\n", line, column);
}

void CStudio::ConnectLineAudio(const HCallDirector& director, int32_t line, int32_t column, bool connect) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::ConnectLineAudio()\n");
    if (!director.IsValid())
        return;
    const bool talent = director->IsTalent();
    // A producer, or a talent busy with a call (state not 0) pressing in column 0, takes the call
    // on its own handset or speaker. Everything else goes to the column's hybrid.
    if (!talent || (director->GetState() != 0 && column == 0)) {
        director->ConnectLine(m_lines[line]);
        return;
    }
    ConnectHybridAudio(director, line, column, connect);
    TRACE_INFO("-<<-CStudio::ConnectLineAudio(%d,%d): Connect hybrid!\n", line, column);
}

void CStudio::ConnectHybridAudio(const HCallDirector& director, int32_t line, int32_t column, bool connect) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::ConnectHybridAudio()\n");
    CHybrid* hybrid = GetHybrid(column);
    CStudioLine* studioLine = GetLine(line);
    if (hybrid == nullptr || studioLine == nullptr) {
        TRACE_INFO("-<<-CStudio::ConnectHybridAudio(%d,%d): No hybrid for this column!\n", line, column);
        return;
    }
    CCallAudio* audio = GetCallAudio();
    // With call audio present but no hybrid endpoint, ConnectAudio gets a null source and
    // disconnects the call's audio.
    Route64* endpoint = audio != nullptr ? audio->GetHybridEndpoint(hybrid) : nullptr;
    // The lock survives a move between hybrids: a locked line stays ON_AIR_LOCKED.
    const uint16_t state = studioLine->IsLocked() ? LINE_STATE_ON_AIR_LOCKED : LINE_STATE_ON_AIR;
    static_cast<void>(studioLine->ConnectAudio(endpoint, director, column, state, connect));
    UpdateCallDirectorLine(director, line);
    TRACE_INFO("-<<-CStudio::ConnectHybridAudio(%d,%d): Connect hybrid!\n", line, column);
}

void CStudio::HoldLine(const HCallDirector& director, int32_t line, bool ready) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->IsMapped())
        return;
    // The locked states fall to default, so a locked call is not held.
    const uint16_t state = studioLine->GetState();
    switch (state) {
    case LINE_STATE_ON_AIR:
        // Only a talent may hold an on-air call.
        if (!director.IsValid() || !director->IsTalent()) {
            TRACE_INFO("CStudio::HoldLine(%d): Director is not TALENT. Ignored for this line!\n", line);
            return;
        }
        StartHold(director, *studioLine, ready);
        return;
    case LINE_STATE_HANDSET:
    case LINE_STATE_SPEAKER:
        // At a director, only the owning director may hold the call.
        if (studioLine->GetOwner() != director) {
            TRACE_INFO("CStudio::HoldLine(%d): Line does not belong to requesting director. Ignored for this line!\n",
                       line);
            return;
        }
        StartHold(director, *studioLine, ready);
        return;
    case LINE_STATE_HOLD:
    case LINE_STATE_TALENT_HOLD:
        // A held line moves to the ready queue only on a ready request; a plain hold of a held
        // line does nothing.
        if (!ready)
            return;
        RemoveLine(m_holdQueue, line);
        AppendReady(line);
        return;
    default:
        TRACE_INFO("CStudio::HoldLine(%d): Ignored for this line!\n", line);
        return;
    }
}

void CStudio::StartHold(const HCallDirector& director, CStudioLine& studioLine, bool ready) {
    const int32_t line = studioLine.GetIndex();
    // Music on hold is optional: without it a held call hears silence, which is said once.
    if (m_pMusicOnHold != nullptr)
        TRACE_INFO("CStudio::HoldLine(%d): Connect to MOH!\n", line);
    else
        TRACE_INFO_ONCE("CStudio::HoldLine(%d): MOH not defined! Just disconnect audio\n", line);
    // Routes the call to music on hold (or, with none, disconnects it) under an empty director and
    // keeps the state code. ConnectAudio leaves column 0, which is then replaced by -1, so sweeps
    // of a given column skip the line.
    static_cast<void>(studioLine.ConnectAudio(m_pMusicOnHold, HCallDirector(), 0, studioLine.GetState(), true));
    studioLine.SetMovedFromAir(false);
    studioLine.SetColumn(-1);
    if (ready) {
        AppendReady(line);
        return;
    }
    m_holdQueue.push_back(line);
    const bool talent = director.IsValid() && director->IsTalent();
    // The hold state records who held it: a talent director gives TALENT_HOLD, any other director
    // or none gives HOLD.
    UpdateLineState(HCallDirector(), line, talent ? LINE_STATE_TALENT_HOLD : LINE_STATE_HOLD);
}

void CStudio::AppendReady(int32_t line) {
    m_readyHoldQueue.push_back(line);
    // The first line in an empty queue is the next one. Example: pushing 4 onto an empty queue
    // makes size 1, so 4 is NEXT; pushing 7 makes size 2, so 7 is READY_HOLD.
    UpdateLineState(HCallDirector(), line,
                    m_readyHoldQueue.size() == 1 ? LINE_STATE_READY_HOLD_NEXT : LINE_STATE_READY_HOLD);
}

void CStudio::MakeReadyNext(int32_t line) {
    CHECK_ON_PUMP();
    if (!ContainsLine(m_readyHoldQueue, line))
        return;
    // The old head is demoted before the move, so only the moved line shows NEXT afterwards.
    const int32_t first = m_readyHoldQueue.front();
    if (first == line)
        return;
    UpdateLineState(HCallDirector(), first, LINE_STATE_READY_HOLD);
    RemoveLine(m_readyHoldQueue, line);
    m_readyHoldQueue.push_front(line);
    UpdateLineState(HCallDirector(), line, LINE_STATE_READY_HOLD_NEXT);
}

void CStudio::HandleHoldActive(const HCallDirector& director, int32_t column) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::HandleHoldActive(col=%d)\n", column);
    // A producer's hold in a hybrid column goes to the ready queue; a talent's hold or a hold in
    // column 0 goes to the plain hold queue. Column -1 covers every line.
    const bool ready = director.IsValid() && !director->IsTalent() && column != 0;
    for (int32_t i = 0; i < kLineCount; ++i) {
        if (column == -1 || m_lines[i].GetColumn() == column)
            HoldLine(director, i, ready);
    }
    TRACE_INFO("-<<-CStudio::HandleHoldActive(col=%d)\n", column);
}

void CStudio::HandleDropActive(const HCallDirector& director, bool hangUp, int32_t column, int32_t keep) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::HandleDropActive(col=%d)\n", column);
    // A producer cannot drop calls in a hybrid column. Drops in column 0 and drops by a talent
    // proceed.
    if (director.IsValid() && !director->IsTalent() && column != 0) {
        TRACE_INFO("-<<-CStudio::HandleDropActive: Mode is PRODUCER. Ignore Drop in column %d!\n", column);
        return;
    }
    // One character per line plus the terminator, kept for the trace: 'e' is the kept line, 'c' a
    // line in another column, '>' a line offered to DropLine, which may still refuse it.
    char shown[kLineCount + 1] = {};
    for (int32_t i = 0; i < kLineCount; ++i) {
        if (i == keep) {
            shown[i] = 'e';
            continue;
        }
        if (column != -1 && m_lines[i].GetColumn() != column) {
            shown[i] = 'c';
            continue;
        }
        shown[i] = '>';
        DropLine(director, i, hangUp);
    }
    TRACE_INFO("-<<-CStudio::HandleDropActive(col=%d): %s\n", column, shown);
}

void CStudio::DropLine(const HCallDirector& director, int32_t line, bool hangUp) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::DropLine: Line %d\n", line);
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->IsInUse()) {
        TRACE_INFO("-<<-CStudio::DropLine: Line %d is not in use. Nothing to drop!\n", line);
        return;
    }
    if (!studioLine->IsMapped()) {
        TRACE_INFO("-<<-CStudio::DropLine: Invalid nLine (%d)\n", line);
        return;
    }
    const uint16_t state = studioLine->GetState();
    switch (state) {
    // Reserved and director-held lines drop only for their owner. On-air lines drop only for a
    // talent and never on a hang-up. Held, ringing, locked and all other states are not dropped
    // here.
    case LINE_STATE_RESERVED:
    case LINE_STATE_HANDSET:
    case LINE_STATE_SPEAKER:
        if (studioLine->GetOwner() != director) {
            TRACE_INFO("-<<-CStudio::DropLine: Line %d is not belong to this call director!\n", line);
            return;
        }
        break;
    case LINE_STATE_ON_AIR:
        if (!director.IsValid() || !director->IsTalent() || hangUp) {
            TRACE_INFO("-<<-CStudio::DropLine: Line %d state=%s! NOT dropped!\n", line, studioLine->GetStateName());
            return;
        }
        break;
    default:
        TRACE_INFO("-<<-CStudio::DropLine: Line %d state=%s NOT dropped!\n", line, studioLine->GetStateName());
        return;
    }
    TRACE_INFO("----CStudio::DropLine: Line %d state=%s!\n", line, studioLine->GetStateName());
    // The handle is copied before Reset releases it. The state is set to the position's idle form
    // before Reset, which leaves the state as it is.
    const HPhoneLineBase phoneLine = studioLine->GetPhoneLine();
    UpdateLineState(HCallDirector(), line, IdleStateFor(*studioLine));
    studioLine->Reset();
    if (phoneLine.IsValid()) {
        // A line of another hub leaves its audio here (the span's end on this hub) as well; a line
        // of this hub frees its own when it hangs up.
        phoneLine.DisconnectAudio();
        phoneLine.Drop();
    }
    TRACE_INFO("-<<-CStudio::DropLine: Line %d dropped!\n", line);
}

void CStudio::HandleNext(const HCallDirector& director) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::HandleNext.\n");
    if (!director.IsValid())
        return;
    int32_t line = -1;
    // A producer takes the oldest ringing call, else the oldest held one. A talent first takes the
    // ready queue's head, then a ringing call, then a held one.
    if (!director->IsTalent()) {
        TRACE_INFO("----CStudio::HandleNext: PRODUCER\n");
        line = TakeOldest(m_ringQueue);
        if (line < 0)
            line = TakeOldest(m_holdQueue);
    } else {
        TRACE_INFO("----CStudio::HandleNext: TALENT\n");
        line = TakeOldest(m_readyHoldQueue);
        // Taking from the ready queue promotes the new head to NEXT.
        if (line >= 0 && !m_readyHoldQueue.empty())
            UpdateLineState(HCallDirector(), m_readyHoldQueue.front(), LINE_STATE_READY_HOLD_NEXT);
        if (line < 0)
            line = TakeOldest(m_ringQueue);
        if (line < 0)
            line = TakeOldest(m_holdQueue);
    }
    if (line < 0) {
        TRACE_INFO("-<<-CStudio::HandleNext: No line in queue!\n");
        return;
    }
    // The line leaves the ring list whichever queue it came from, and is then selected in column
    // 0.
    RemoveLine(m_ringList, line);
    TRACE_INFO("-<<-CStudio::HandleNext: Select line %d!\n", line);
    HandleSelectLine(director, line, 0);
}

void CStudio::HandleToggleBusyAll(const HCallDirector& director) {
    CHECK_ON_PUMP();
    // Each press flips the studio's busy-all flag. Directors are told first, then the lines and
    // the numbers follow.
    const bool busy = !m_bBusyAll;
    TRACE_INFO("->>-CStudio::HandleToggleBusyAll: %s -> %s\n", m_bBusyAll ? "true" : "false", busy ? "true" : "false");
    m_bBusyAll = busy;
    // A copy is iterated, so a director changing m_directors during its callback does not disturb
    // the loop.
    const std::vector<HCallDirector> directors = m_directors;
    for (const HCallDirector& each : directors)
        each->SetBusyAll(busy);
    MakeBusyAll(director, busy);
    TRACE_INFO("-<<-CStudio::HandleToggleBusyAll\n");
}

void CStudio::MakeBusyAll(const HCallDirector& director, bool busy) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::MakeBusyAll\n");
    std::vector<CPhoneNumber> numbers;
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (!studioLine.CanMakeBusy())
            continue;
        if (std::find(numbers.begin(), numbers.end(), studioLine.GetMappedNumber()) == numbers.end())
            numbers.push_back(studioLine.GetMappedNumber());
        if (busy)
            MakeLineBusy(director, i);
        else
            MakeLineUnBusy(director, i);
    }
    // Without a group only the positions change.
    if (m_pGroup != nullptr) {
        for (const CPhoneNumber& number : numbers)
            m_pGroup->RequestBusy(number, busy);
    }
    TRACE_INFO("-<<-CStudio::MakeBusyAll\n");
}

void CStudio::MakeLineBusy(const HCallDirector&, int32_t line) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->CanMakeBusy())
        return;
    TRACE_INFO("->>-CStudio::MakeLineBusy: Line %d\n", line);
    if (!studioLine->IsMapped()) {
        TRACE_INFO("-<<-CStudio::MakeLineBusy: Invalid nLine (%d)\n", line);
        return;
    }
    // Only idle and shared-unavailable positions become BUSY_ALL at once.
    switch (studioLine->GetState()) {
    case LINE_STATE_IDLE:
    case LINE_STATE_SHARED_UNAVAILABLE:
        TRACE_INFO("-++-CStudio::MakeLineBusy: Line %d state %s.\n", line, studioLine->GetStateName());
        UpdateLineState(HCallDirector(), line, LINE_STATE_BUSY_ALL);
        TRACE_INFO("-<<-CStudio::MakeLineBusy: Line %d\n", line);
        return;
    case LINE_STATE_RINGING:
        TRACE_INFO("-++-CStudio::MakeLineBusy: Line %d LINE_STATE_RINGING! Reject call!\n", line);
        // The ringing call is refused through the group and leaves the ring queue. The position
        // shows BUSY_ALL only when the ring list is then empty.
        if (m_pGroup != nullptr)
            static_cast<void>(m_pGroup->RequestAcceptLine(false, studioLine->GetPhoneLine(),
                                                          HStudioBase(static_cast<CStudioBase*>(this))));
        TakeFromRingQueue(line);
        if (m_ringList.empty()) {
            UpdateLineState(HCallDirector(), line, LINE_STATE_BUSY_ALL);
            TRACE_INFO("-<<-CStudio::MakeLineBusy: Line %d\n", line);
        }
        return;
    case LINE_STATE_HOLD:
    case LINE_STATE_READY_HOLD:
    case LINE_STATE_READY_HOLD_NEXT:
    case LINE_STATE_TALENT_HOLD:
    case LINE_STATE_ON_AIR:
    case LINE_STATE_ON_AIR_LOCKED:
    case LINE_STATE_HANDSET:
    case LINE_STATE_HANDSET_LOCKED:
    case LINE_STATE_SPEAKER:
    case LINE_STATE_SPEAKER_LOCKED:
    case LINE_STATE_USED_ELSEWHERE:
    case LINE_STATE_BUSY_ALL:
        TRACE_INFO("-<<-CStudio::MakeLineBusy: Line %d state %s. Not made busy!\n", line, studioLine->GetStateName());
        return;
    default:
        TRACE_ERROR("-<<-CStudio::MakeLineBusy: ERROR: Uknown state! Line %d state %s!\n", line,
                    studioLine->GetStateName());
        return;
    }
}

void CStudio::MakeLineUnBusy(const HCallDirector&, int32_t line) {
    CHECK_ON_PUMP();
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr || !studioLine->CanMakeBusy())
        return;
    TRACE_INFO("->>-CStudio::MakeLineUnBusy(Line %d)!\n", line);
    // Only BUSY_ALL returns to IDLE; any other state stays as it is.
    if (studioLine->GetState() != LINE_STATE_BUSY_ALL) {
        TRACE_INFO("-<<-CStudio::MakeLineUnBusy: Line %d is not busy! Unchanged!\n", line);
        return;
    }
    UpdateLineState(HCallDirector(), line, LINE_STATE_IDLE);
    TRACE_INFO("-<<-CStudio::MakeLineUnBusy: Line %d\n", line);
}

void CStudio::HandleToggleRecord(const HCallDirector&) {
    CHECK_ON_PUMP();
    m_bRecord = !m_bRecord;
    TRACE_INFO("CStudio::HandleToggleRecord: Add record code here!!!\n");
}

void CStudio::HandleTransfer(const HCallDirector&) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::HandleTransfer: Add code here!\n");
}

void CStudio::HandleDelayDump(const HCallDirector&, bool on) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::HandleDelayDump: %d\n", on ? 1 : 0);
    // The delay dump goes to every director, the caller included, through a copy of the list.
    const std::vector<HCallDirector> directors = m_directors;
    for (const HCallDirector& each : directors)
        each->DelayDump(on);
}

void CStudio::HandlePostText(const HCallDirector& director, int32_t textType, int32_t line, const char* text) {
    CHECK_ON_PUMP();
    const std::vector<HCallDirector> directors = m_directors;
    for (const HCallDirector& each : directors) {
        // The sender is skipped; every other director receives the text.
        if (each != director)
            each->PostText(textType, line, text);
    }
}

void CStudio::CDRequestOutsideLine(const HCallDirector&, int32_t line) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::CDRequestOutsideLine\n");
    CStudioLine* studioLine = GetLine(line);
    if (studioLine == nullptr) {
        TRACE_ASSERT(studioLine != nullptr);
        return;
    }
    // The seize names the position's mapped number and index. Without a group no line is sought
    // and nothing changes.
    const HPhoneLineBase outside = m_pGroup != nullptr ? m_pGroup->RequestSeizeLine(
                                                             studioLine->GetMappedNumber(),
                                                             HStudioBase(static_cast<CStudioBase*>(this)), false, line)
                                                       : HPhoneLineBase();
    if (!outside.IsValid()) {
        TRACE_INFO("CStudio::CDRequestOutsideLine: Unable to get outside line!\n");
        return;
    }
    const HPhoneLineBase previous = studioLine->GetPhoneLine();
    // SetPhoneLine also clears the cached caller id, so the next CallerId asks the outside line.
    studioLine->SetPhoneLine(outside);
    // Asked again, the line manager answers with the line the studio holds there: it stays.
    if (previous.IsValid() && previous != outside)
        previous.Drop();
}

void CStudio::UpdateLinesHybridToDirector(const HCallDirector& director) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::UpdateLinesHybridToDirector()\n");
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        const uint16_t state = studioLine.GetState();
        // Only in-use lines on air in column 0, locked or not, move. Their column and state stay,
        // and the moved-from-air mark lets a later talent press bring them back.
        if (!studioLine.IsInUse() || studioLine.GetColumn() != 0 ||
            (state != LINE_STATE_ON_AIR && state != LINE_STATE_ON_AIR_LOCKED))
            continue;
        TRACE_INFO("[%d]: HYBRID -> DIRECTOR\n", i);
        studioLine.SetMovedFromAir(true);
        director->ConnectLine(studioLine);
        UpdateCallDirectorLine(director, i);
    }
    TRACE_INFO("CStudio::UpdateLinesHybridToDirector()\n");
}

void CStudio::UpdateLinesBackToHybrid(const HCallDirector& director, int32_t column) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::UpdateLinesBackToHybrid()\n");
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (!studioLine.IsInUse() || studioLine.GetOwner() != director || !studioLine.WasMovedFromAir())
            continue;
        // The mark is cleared before rerouting. Each line goes to the pressed column with its lock
        // kept.
        studioLine.SetMovedFromAir(false);
        TRACE_INFO("[%d]: DIRECTOR -> HYBRID\n", i);
        ConnectHybridAudio(director, i, column);
    }
    TRACE_INFO("CStudio::UpdateLinesBackToHybrid()\n");
}

void CStudio::UpdateLinesSpeakerToHandset(const HCallDirector& director) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::UpdateLinesSpeakerToHandset()\n");
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (!studioLine.IsInUse() || studioLine.GetOwner() != director)
            continue;
        // Locked calls stay locked: SPEAKER_LOCKED becomes HANDSET_LOCKED, and any other state is
        // left.
        if (studioLine.GetState() == LINE_STATE_SPEAKER)
            UpdateLineState(director, i, LINE_STATE_HANDSET);
        else if (studioLine.GetState() == LINE_STATE_SPEAKER_LOCKED)
            UpdateLineState(director, i, LINE_STATE_HANDSET_LOCKED);
    }
}

void CStudio::UpdateLinesHandsetToSpeaker(const HCallDirector& director) {
    CHECK_ON_PUMP();
    TRACE_INFO("CStudio::UpdateLinesHandsetToSpeaker()\n");
    for (int32_t i = 0; i < kLineCount; ++i) {
        CStudioLine& studioLine = m_lines[i];
        if (!studioLine.IsInUse() || studioLine.GetOwner() != director)
            continue;
        // HANDSET_LOCKED becomes SPEAKER_LOCKED, so the lock is kept; states at air or on hold are
        // left.
        if (studioLine.GetState() == LINE_STATE_HANDSET)
            UpdateLineState(director, i, LINE_STATE_SPEAKER);
        else if (studioLine.GetState() == LINE_STATE_HANDSET_LOCKED)
            UpdateLineState(director, i, LINE_STATE_SPEAKER_LOCKED);
    }
}

void CStudio::UpdateAllLines(const HCallDirector& director) {
    CHECK_ON_PUMP();
    TRACE_INFO("->>-CStudio::UpdateAllLines()\n");
    // The configured count may reach 24; only the twelve lines exist.
    const int32_t count = std::min(m_nConfiguredLines, kLineCount);
    for (int32_t i = 0; i < count; ++i)
        UpdateCallDirectorLine(director, i);
    TRACE_INFO("-<<-CStudio::UpdateAllLines()\n");
}
