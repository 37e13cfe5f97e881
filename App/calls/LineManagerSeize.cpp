// CLineManager: seizing, accepting and holding lines for studios, trombones, and the binding of
// studios, phone lines and the line manager group.
#include "calls/LineManager.h"

#include "calls/CallAudio.h"
#include "calls/HubLineManagerGroup.h"
#include "calls/LineState.h"
#include "calls/NetLineLink.h"
#include "calls/PumpThread.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/proxies/HStudioProxy.h"
#include "objects/proxies/StudioProxy.h"
#include "platform/Clock.h"

TRACE_MODULE_OF(trace_modules::kLineManager);

namespace {

// 0 stands for an invalid handle, both in traces and in the link check of RequestSeizeLine.
unsigned HostOf(const HHandleBase& handle) {
    return handle.IsValid() ? static_cast<unsigned>(handle.GetBody()->GetHostId()) : 0;
}

// The number a line's call belongs to: the called number of an incoming call, the caller's
// otherwise.
CPhoneNumber CallNumber(const HPhoneLineBase& line) {
    if (line.IsIncoming())
        return line.GetCalledNumber();
    // A local line reads the caller number from its body; any other line reads it through the
    // handle.
    CPhoneLine* local = PhoneLineOf(HPhoneLine(line));
    return local != nullptr ? local->GetCallerNumber() : line.GetCallerNumber();
}

}  // namespace

// Ringing means the line's net line is in kInRinging. It is false for a handle that names no local
// line and for a line without a net line.
bool CLineManager::IsRinging(const HPhoneLine& line) {
    const CPhoneLine* body = PhoneLineOf(line);
    return body != nullptr && body->GetNetLine() != nullptr &&
           body->GetNetLine()->GetLineState() == net_line_state::kInRinging;
}

HPhoneLineBase CLineManager::RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                              int32_t position) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::SeizeLine(#%s):Studio %08X, position %d\n", Text(plain), HostOf(studio), position);
    CCallAudio* audio = GetCallAudio();
    // A seize is refused without audio or without a link to the studio's host. An invalid studio
    // checks host 0.
    if (audio == nullptr || !audio->HasLinkToHost(HostOf(studio))) {
        TRACE_ERROR("CLineManager::RequestSeizeLine Probespan failed to host %08X\n", HostOf(studio));
        return HPhoneLineBase();
    }
    if (inside)
        return SeizeInsideLine(number, studio);
    // A studio asking again for the outgoing line it already holds at that position gets the same
    // line back, not a second one.
    if (const HPhoneLine held = SeizedLineOf(studio, number, position); held.IsValid()) {
        TRACE_INFO("-<<-LM::SeizeLine(#%s): Studio %08X holds line %X at position %d: asked again, it is answered\n",
                   Text(plain), HostOf(studio), static_cast<unsigned>(held.GetBody()->GetIndex()), position);
        return HPhoneLineBase(held);
    }
    const auto found = m_localLinesByNumber.find(number);
    if (found == m_localLinesByNumber.end() || found->second.empty()) {
        TRACE_INFO("-<<-LM::SeizeLine(#%s): We don't have a line list for this phone number.\n", Text(plain));
        return HPhoneLineBase();
    }
    // The loop runs on a copy of the line list.
    const std::vector<HPhoneLine> lines = found->second;
    for (const HPhoneLine& handle : lines) {
        CPhoneLine* line = PhoneLineOf(handle);
        if (!line->IsIdle())
            continue;
        TRACE_INFO("LM::SeizeLine(%s)->hLine=%X\n", Text(plain), static_cast<unsigned>(line->GetIndex()));
        // The dial number goes on the line before Seize. A line whose Seize fails is passed over,
        // and the next idle line is tried.
        line->SetDialNumber(number);
        if (!line->Seize(studio))
            continue;
        line->SetPhoneNumber(number);
        // Far answers still out about the line's earlier call no longer count against this one.
        EndFarRings(handle);
        AttachToStudio(handle, studio);
        line->SetPosition(position);
        line->SetHoldState(false, false);
        // The number's other studios are shown the line as used elsewhere.
        TellOtherStudios(number, studio, HPhoneLineBase(handle), LINE_STATE_USED_ELSEWHERE);
        QueueUpdate(HPhoneLineBase(handle));
        TRACE_INFO("-<<-LM::SeizeLine(#%s): Seized.\n", Text(plain));
        return HPhoneLineBase(handle);
    }
    TRACE_ERROR("-<<-LM::SeizeLine(#%s): No available phone line found! Return NULL.\n", Text(plain));
    return HPhoneLineBase();
}

// Matches only an in-use outgoing line that is not an inside line, held by this studio at the same
// position and with the same caller number.
HPhoneLine CLineManager::SeizedLineOf(const HStudioBase& studio, const CPhoneNumber& number, int32_t position) {
    if (!studio.IsValid())
        return HPhoneLine();
    const auto found = m_linesByStudio.find(studio.GetBody());
    if (found == m_linesByStudio.end())
        return HPhoneLine();
    for (const HPhoneLine& handle : found->second.lines) {
        CPhoneLine* line = PhoneLineOf(handle);
        if (line->GetStudio() == studio && line->InUse() && !line->IsIncoming() && !line->IsInsideLine() &&
            line->GetPosition() == position && line->GetCallerNumber() == number)
            return handle;
    }
    return HPhoneLine();
}

// Takes a line from m_insideLinePool and gives it a net line from the factory on first use. A
// missing factory, or one that makes nothing, yields an empty handle. The seizing studio becomes
// the secondary studio so that DropLine tells it. The line is not listed under the studio in
// m_linesByStudio.
HPhoneLineBase CLineManager::SeizeInsideLine(const CPhoneNumber& number, const HStudioBase& studio) {
    TRACE_INFO("LM::RequestSeizeLine: Return local line!\n");
    CPhoneLine* body = m_insideLinePool.Get();
    // Out of the pool, the line's one reference passes to the handle.
    HPhoneLine handle(body);
    body->Release();
    if (body->GetNetLine() == nullptr) {
        InsideNetLineFactory factory = GetInsideNetLineFactory();
        CNetLineLink* netLine = factory != nullptr ? factory(*body) : nullptr;
        if (netLine == nullptr) {
            TRACE_ERROR("LM::RequestSeizeLine: No simulated line for an inside line!\n");
            return HPhoneLineBase();
        }
        body->AdoptNetLine(std::unique_ptr<CNetLineLink>(netLine));
    }
    body->SetDialNumber(number);
    if (!body->Seize(studio))
        return HPhoneLineBase();
    body->SetSecondaryStudio(studio);
    return HPhoneLineBase(handle);
}

// Must run on the pump. Steps in order: an accept of the studio's own live call returns true with
// nothing changed. A studio that was told to drop the ringing line is refused and rung again. Then
// TakeCall runs. Only after it succeeds does the previous studio let the line go, the new one take
// it, the withdrawn rings of the line get forgotten and the other studios get told.
bool CLineManager::RequestAcceptLine(bool accept, HPhoneLineBase lineBase, HStudioBase studio) {
    CHECK_ON_PUMP();
    const HPhoneLine handle(lineBase);
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return false;
    TRACE_INFO("CLineManager::RequestAcceptLine:: Entered for line %d \n", line->GetIndex());
    if (accept && IsCallOf(handle, studio)) {
        TRACE_INFO("CLineManager::RequestAcceptLine::Line %d is the studio's call already: accepted again\n",
                   line->GetIndex());
        return true;
    }
    if (accept && RefuseWithdrawnAccept(handle, studio))
        return false;
    const HStudioBase previous = line->GetStudio();
    if (!TakeCall(accept, handle, studio))
        return false;
    // The studio that had the call (one that held it, or one whose call on the line ended unseen)
    // lets it go only now that the call is the new studio's.
    if (previous != studio)
        UnlistLine(handle, previous);
    AttachToStudio(handle, studio);
    ForgetWithdrawnRings(handle);
    TellOtherStudios(CallNumber(lineBase), studio, lineBase, LINE_STATE_USED_ELSEWHERE);
    // Inside lines are never queued for an update.
    if (!line->IsInsideLine())
        QueueUpdate(lineBase);
    TRACE_INFO("CLineManager::RequestAcceptLine::Accept Succeeded.. Line %d\n", line->GetIndex());
    return true;
}

// True only for an in-use line held by this valid studio that is neither ringing nor on hold.
bool CLineManager::IsCallOf(const HPhoneLine& handle, const HStudioBase& studio) {
    CPhoneLine* line = PhoneLineOf(handle);
    return studio.IsValid() && line->GetStudio() == studio && line->InUse() && !IsRinging(handle) && !line->IsOnHold();
}

// A held line is taken off hold and returns true without Accept, whichever studio asks. Any other
// line goes to Accept, to answer or to refuse. On failure, the studio that had the line loses its
// listing when the line ends with no studio.
bool CLineManager::TakeCall(bool accept, const HPhoneLine& handle, const HStudioBase& studio) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (IsRinging(handle) && line->IsOnHold()) {
        TRACE_ERROR("CLineManager::RequestAcceptLine: ERROR: Line was ringing and on hold, fixing..\n");
        line->SetHoldState(false, false);
    }
    if (line->IsOnHold()) {
        line->SetHoldState(false, false);
        TRACE_INFO("CLineManager::RequestAcceptLine::Line %d was on hold\n", line->GetIndex());
        return true;
    }
    const HStudioBase previous = line->GetStudio();
    if (line->Accept(accept ? kAcceptAnswer : kAcceptRefuse, studio))
        return true;
    const CRefString plain = line->GetCalledNumber().GetPlain();
    TRACE_ERROR("CLineManager::RequestAcceptLine::Accept Failed! Studio 0x%08X, Line %d, number %s\n", HostOf(studio),
                line->GetIndex(), Text(plain));
    // A ringing line whose answer failed has no studio: one that a call before it left goes too.
    if (!line->GetStudio().IsValid())
        UnlistLine(handle, previous);
    return false;
}

// Must run on the pump. A ringing line cannot be held. The result tells whether any other studio
// of the call's number was told. With an empty studio, as from HoldForEveryStudio, no mapped
// studio equals it, so all of them are told.
bool CLineManager::RequestHoldLine(const HStudioBase& studio, const HPhoneLineBase& lineBase, bool ready) {
    CHECK_ON_PUMP();
    const HPhoneLine handle(lineBase);
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return false;
    if (IsRinging(handle)) {
        TRACE_ERROR("CLineManager::RequestHoldLine: Trying to put ringing line on Hold... Denied.\n");
        return false;
    }
    TRACE_INFO("CLineManager::RequestHoldLine putting line position %d on %s hold\n", line->GetPosition(),
               ready ? "Ready" : "Normal");
    line->SetHoldState(true, ready);
    return TellOtherStudios(CallNumber(lineBase), studio, lineBase, ready ? LINE_STATE_READY_HOLD : LINE_STATE_HOLD) >
           0;
}

// Puts the line on normal hold for all its number's studios and plays the ring sound on its route.
void CLineManager::HoldForEveryStudio(const HPhoneLine& line) {
    static_cast<void>(RequestHoldLine(HStudioBase(), HPhoneLineBase(line), false));
    if (CCallAudio* audio = GetCallAudio())
        audio->ConnectRingSound(PhoneLineOf(line)->GetRoute64());
}

// Must run on the pump. Connects the two routes. Studios of the first line's call number, other
// than its own, are told the line is reserved. Both lines are then detached, paired and left
// without a position, so DropLine later drops both together.
void CLineManager::CreateTrombone(const HPhoneLine& first, const HPhoneLine& second) {
    CHECK_ON_PUMP();
    CPhoneLine* one = PhoneLineOf(first);
    CPhoneLine* two = PhoneLineOf(second);
    if (one == nullptr || two == nullptr)
        return;
    if (CCallAudio* audio = GetCallAudio())
        audio->Connect(one->GetRoute64(), two->GetRoute64());
    TRACE_INFO("Creating Trombone! \n");
    TellOtherStudios(CallNumber(HPhoneLineBase(first)), one->GetStudio(), HPhoneLineBase(first), LINE_STATE_RESERVED);
    DetachFromStudio(first);
    DetachFromStudio(second);
    one->SetTromboned(true);
    one->SetTrombonePartner(second);
    one->SetPosition(CPhoneLine::kNoPosition);
    two->SetTromboned(true);
    two->SetTrombonePartner(first);
    two->SetPosition(CPhoneLine::kNoPosition);
}

// An invalid studio only clears the line's studio. A valid one also lists the line once under the
// studio's body, which DoUnbindStudio and SeizedLineOf read.
void CLineManager::AttachToStudio(const HPhoneLine& line, const HStudioBase& studio) {
    PhoneLineOf(line)->SetStudio(studio);
    if (!studio.IsValid())
        return;
    StudioLines& entry = m_linesByStudio[studio.GetBody()];
    entry.studio = studio;
    AddUnique(entry.lines, line);
}

// Clears the line's studio, then removes the line from that studio's list.
void CLineManager::DetachFromStudio(const HPhoneLine& line) {
    CPhoneLine* body = PhoneLineOf(line);
    const HStudioBase studio = body->GetStudio();
    body->SetStudio(HStudioBase());
    UnlistLine(line, studio);
}

// Nothing happens for an invalid studio or one with no list.
void CLineManager::UnlistLine(const HPhoneLine& line, const HStudioBase& studio) {
    if (!studio.IsValid())
        return;
    const auto found = m_linesByStudio.find(studio.GetBody());
    if (found != m_linesByStudio.end())
        RemoveValue(found->second.lines, line);
}

// Returns how many studios were told. The studio in except is skipped, and it may be empty.
int32_t CLineManager::TellOtherStudios(const CPhoneNumber& number, const HStudioBase& except,
                                       const HPhoneLineBase& line, uint16_t state) {
    int32_t told = 0;
    for (const HStudioBase& studio : StudiosOf(number)) {
        if (studio == except)
            continue;
        if (state == LINE_STATE_USED_ELSEWHERE) {
            const CRefString plain = number.GetPlain();
            TRACE_INFO("Dictating to studio %08X line %d,pnum=%s is IUE\n", HostOf(studio), line.GetPosition(),
                       Text(plain));
        } else {
            TRACE_INFO("CLineManager::RequestHoldLine notifying studio %08X\n", HostOf(studio));
        }
        TellLineState(studio, line, state);
        ++told;
    }
    return told;
}

// A studio whose numbers are still being asked for is left alone. Otherwise it is unbound first,
// so binding twice leaves no stale mapping. A far studio is then asked for its numbers, and
// FarStudioNumbersCame binds them. A local one is bound at once.
void CLineManager::DoBindStudio(const HStudioBase& studio) {
    if (!studio.IsValid())
        return;
    TRACE_INFO("CLineManager::DoBind [%d,studio,%d]\n", HostOf(studio), studio.GetBody()->GetIndex());
    // A far studio whose numbers are being asked is bound by their answer.
    if (m_pFarStudioBinds->IsWaiting(studio))
        return;
    DoUnbindStudio(studio);
    studio.ClearCache();
    if (IsFarStudio(studio)) {
        m_pFarStudioBinds->Ask(studio);
        return;
    }
    BindStudioNumbers(studio, ReadStudioNumbers(studio, studio.GetPhoneNumberCount()));
}

void CLineManager::FarStudioNumbersCame(const HStudioBase& studio) {
    // When TakeNumbers yields nothing for the studio, nothing is bound.
    if (const std::optional<std::vector<StudioNumber>> numbers = m_pFarStudioBinds->TakeNumbers(studio))
        BindStudioNumbers(studio, *numbers);
}

// Each number is mapped to the studio under m_lock and its hotline flag set. The studio is then
// told of the lines of each distinct number, only after all of them are mapped. The traces show
// ticks modulo 10000 and the elapsed ms.
void CLineManager::BindStudioNumbers(const HStudioBase& studio, const std::vector<StudioNumber>& numbers) {
    const uint32_t start = platform::GetTickCount();
    TRACE_INFO("Studio Bind Time In: %u\n", start % 10000);
    std::vector<CPhoneNumber> bound;
    for (const StudioNumber& each : numbers) {
        {
            CCritSectLock hold(&m_lock);
            AddUnique(m_studiosByNumber[each.number], studio);
        }
        GetEntry(each.number).m_bHotline = each.cannotMakeBusy;
        AddUnique(bound, each.number);
    }
    for (const CPhoneNumber& number : bound)
        TellStudioOfLines(studio, number);
    const uint32_t now = platform::GetTickCount();
    TRACE_INFO("Studio Bind Time Out: %u, elapsed= %ums\n", now % 10000, now - start);
}

// Tells the studio of each local line of the number. Then a busied-out number reports -1 and 0,
// and otherwise the last reported figures are sent, unless both are zero.
void CLineManager::TellStudioOfLines(const HStudioBase& studio, const CPhoneNumber& number, Told told) {
    const auto found = m_localLinesByNumber.find(number);
    if (found != m_localLinesByNumber.end()) {
        const std::vector<HPhoneLine> lines = found->second;
        for (const HPhoneLine& handle : lines)
            TellStudioOfLine(studio, number, handle, told);
    }
    const CNumberEntry& entry = GetEntry(number);
    if (entry.m_bBusyAll) {
        TellAvailability(studio, number, -1, 0);
        return;
    }
    if (entry.m_nReportedAvailable + entry.m_nReportedUsed > 0)
        TellAvailability(studio, number, entry.m_nReportedAvailable, entry.m_nReportedUsed);
}

// Lines not in use, lines at no position, and lines whose call belongs to another number are
// skipped.
void CLineManager::TellStudioOfLine(const HStudioBase& studio, const CPhoneNumber& number, const HPhoneLine& handle,
                                    Told told) {
    CPhoneLine* line = PhoneLineOf(handle);
    // Told again, the studio's own call stays its own.
    if (told == Told::Again && line->InUse() && line->GetStudio() == studio)
        return;
    if (!line->InUse() || line->GetPosition() == CPhoneLine::kNoPosition ||
        !(CallNumber(HPhoneLineBase(handle)) == number))
        return;
    const CRefString plain = number.GetPlain();
    TRACE_INFO("CLineManager::Studio Bind, telling him about line %d, Phone num %s\n", line->GetPosition(),
               Text(plain));
    TellStudioOfCall(studio, handle);
}

// Gathers each far studio of the host once, with all its numbers, under m_lock. The studios are
// told only after the lock is released.
void CLineManager::TellFarStudiosAgain(uint32_t hostId) {
    std::map<const CNetObj*, std::pair<HStudioBase, std::vector<CPhoneNumber>>> shown;
    {
        CCritSectLock hold(&m_lock);
        for (const auto& [number, studios] : m_studiosByNumber) {
            for (const HStudioBase& studio : studios) {
                if (IsFarStudio(studio) && HostOf(studio) == hostId) {
                    auto& [shownStudio, numbers] = shown[studio.GetBody()];
                    shownStudio = studio;
                    numbers.push_back(number);
                }
            }
        }
    }
    TRACE_INFO("CLineManager: host %08X is heard again after requests to it failed: its %d studios are told again\n",
               hostId, static_cast<int>(shown.size()));
    for (const auto& [body, studioNumbers] : shown)
        TellStudioAgain(studioNumbers.first, studioNumbers.second);
}

void CLineManager::TellStudioAgain(const HStudioBase& studio, const std::vector<CPhoneNumber>& numbers) {
    // Whatever the studio shows of a line but its own call may be stale: it goes, once a line,
    // and each call of its numbers is told again, with the free lines.
    std::vector<HPhoneLine> lines;
    for (const CPhoneNumber& number : numbers) {
        const auto found = m_localLinesByNumber.find(number);
        for (const HPhoneLine& line : found != m_localLinesByNumber.end() ? found->second : std::vector<HPhoneLine>())
            AddUnique(lines, line);
    }
    for (const HPhoneLine& handle : lines) {
        CPhoneLine* line = PhoneLineOf(handle);
        if (!line->InUse() || line->GetStudio() != studio)
            TellDrop(studio, HPhoneLineBase(handle));
    }
    static_cast<CStudioProxy*>(HStudioProxy(studio).GetBody())->ForgetReportedAvailability();
    for (const CPhoneNumber& number : numbers)
        TellStudioOfLines(studio, number, Told::Again);
}

void CLineManager::TellStudioOfCall(const HStudioBase& studio, const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    const HPhoneLineBase lineBase(handle);
    // A ringing line is offered again: to a far studio by a far ring without an offer, whose
    // answer is only traced, or to a local studio directly, with its answer ignored. A held line
    // sends its hold kind. Any other line is shown as used elsewhere.
    if (IsRinging(handle) && IsFarStudio(studio))
        SendFarRing(FarRing{handle, studio, std::nullopt});
    else if (IsRinging(handle))
        static_cast<void>(studio.LMRingLine(lineBase));
    else if (line->IsOnHold())
        TellLineState(studio, lineBase, line->IsReadyHold() ? LINE_STATE_READY_HOLD : LINE_STATE_HOLD);
    else
        TellLineState(studio, lineBase, LINE_STATE_USED_ELSEWHERE);
}

void CLineManager::DoUnbindStudio(const HStudioBase& studio) {
    // A far studio whose numbers are still asked for is asked no more.
    m_pFarStudioBinds->Forget(studio);
    if (!studio.IsValid())
        return;
    TRACE_INFO("Studio %08X unbinding!\n", HostOf(studio));
    // Withdrawn rings of the studio go, so a later accept by it is not refused for them.
    std::erase_if(m_withdrawnRings, [&studio](const WithdrawnRing& withdrawn) { return withdrawn.studio == studio; });
    {
        CCritSectLock hold(&m_lock);
        for (auto& [number, studios] : m_studiosByNumber)
            RemoveValue(studios, studio);
    }
    const auto found = m_linesByStudio.find(studio.GetBody());
    if (found == m_linesByStudio.end())
        return;
    // The studio's list is taken out and erased before its lines are held. Each line the studio
    // held goes on hold for every studio of its number, so another can take the call. Every listed
    // line is left with no studio.
    const std::vector<HPhoneLine> lines = std::move(found->second.lines);
    m_linesByStudio.erase(found);
    for (const HPhoneLine& handle : lines) {
        CPhoneLine* line = PhoneLineOf(handle);
        TRACE_INFO("Studio %08X unbinding while having active lines.\n", HostOf(studio));
        TRACE_INFO("LM::DoUnbind(): Dealing with line #%d\n", line->GetPosition());
        if (line->GetStudio() == studio) {
            TRACE_INFO("Studio %08X exit:DoUnbind(): Holding active line %d\n", HostOf(studio), line->GetPosition());
            HoldForEveryStudio(handle);
        } else {
            TRACE_INFO("Warning: StudioHeldLine not associated with Studio %08X, (was %08X) no action taken.\n",
                       HostOf(studio), HostOf(line->GetStudio()));
        }
        line->SetStudio(HStudioBase());
    }
}

// Records the line under each of its numbers, with its number list kept in m_numbersByLine. A
// local line is also indexed in m_localLinesByNumber under m_localLock, which the number paging
// reads on the service thread. A number's first local line posts a group bind.
void CLineManager::DoBindPhoneLine(const HPhoneLineBase& line) {
    if (!line.IsValid())
        return;
    TRACE_INFO("CLineManager::DoBind PhoneLine(0x%X)\n", static_cast<unsigned>(line.GetBody()->GetIndex()));
    const HPhoneLine local(line);
    LineNumbers& numbers = m_numbersByLine[line.GetBody()];
    numbers.line = line;
    numbers.unbound = false;
    bool newLocalNumber = false;
    CPhoneLineBase::NumberPosition position = nullptr;
    for (const CPhoneNumber* number = line.GetFirstPhoneNumber(position); number != nullptr;
         number = line.GetNextPhoneNumber(position)) {
        if (local.IsValid()) {
            std::lock_guard hold(m_localLock);
            std::vector<HPhoneLine>& lines = m_localLinesByNumber[*number];
            newLocalNumber = newLocalNumber || lines.empty();
            AddUnique(lines, local);
        }
        AddUnique(m_linesByNumber[*number], line);
        AddUnique(numbers.numbers, *number);
        const CRefString plain = number->GetPlain();
        TRACE_INFO("  CLineManager::DoBind(0x%X,'%s')\n", static_cast<unsigned>(line.GetBody()->GetIndex()),
                   Text(plain));
    }
    if (newLocalNumber)
        RequestGroupBind();
    QueueUpdate(line);
}

// Removes the line from every number list. Its m_numbersByLine entry is marked unbound, and it is
// erased at once only when QueueUpdate returns false.
void CLineManager::DoUnbindPhoneLine(const HPhoneLineBase& line) {
    if (!line.IsValid())
        return;
    for (auto& [number, lines] : m_linesByNumber)
        RemoveValue(lines, line);
    const auto found = m_numbersByLine.find(line.GetBody());
    if (found == m_numbersByLine.end())
        return;
    found->second.unbound = true;
    if (!QueueUpdate(line))
        m_numbersByLine.erase(found);
}

void CLineManager::BindGroup() {
    // Cleared first, so a number bound after this posts a new group bind.
    m_bGroupBindPosted = false;
    TRACE_INFO("CLineManager::Bind(LMG)\n");
    CHubLineManagerGroup* group = GetHubLineManagerGroup();
    const HLineManagerBase self(static_cast<CLineManagerBase*>(this));
    std::vector<CPhoneNumber> numbers;
    {
        // The numbers are copied under m_localLock, and MapLineManager is called after the lock is
        // released. Nothing is mapped when there is no group.
        std::lock_guard hold(m_localLock);
        for (const auto& [number, lines] : m_localLinesByNumber)
            numbers.push_back(number);
    }
    for (const CPhoneNumber& number : numbers) {
        const CRefString plain = number.GetPlain();
        TRACE_INFO("CLineManager::Bind(LMG): MahLineManager(%s)\n", Text(plain));
        if (group != nullptr)
            group->MapLineManager(number, self);
    }
    TRACE_INFO("CLineManager::DoBind(LMG)\n");
}

void CLineManager::UnbindGroup() {
    TRACE_INFO("CLineManager::Unbind(LMG)\n");
    // Nothing is unmapped when there is no group.
    if (CHubLineManagerGroup* group = GetHubLineManagerGroup())
        group->UnmapLineManager(HLineManagerBase(static_cast<CLineManagerBase*>(this)));
}
