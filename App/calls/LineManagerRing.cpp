// CLineManager: a ringing call offered to the studios (those of other hubs off the pump, see
// LineManagerFarRing.cpp) or refused, the later line events passed to the line's studio, drops,
// and the busy-out of numbers.
#include "calls/LineManager.h"

#include "calls/CallAudio.h"
#include "calls/NetLineLink.h"
#include "calls/PhoneLine.h"
#include "calls/PumpThread.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/directory/ObjDirLock.h"
#include "platform/Clock.h"

#include <algorithm>

TRACE_MODULE_OF(trace_modules::kLineManager);

namespace {

// Turns the busy flag into text for the traces.
const char* OnOff(bool on) { return on ? "true" : "false"; }

}  // namespace

// Starts offering a line's new incoming call. The call is refused when its number is busied out,
// is temp-busy within kTempBusyWindowMs, or has no free line left (m_nAvailable <= 0). Otherwise
// the number's studios go to OfferToStudios in reverse list order, so the last in the list is
// asked first.
void CLineManager::RingLine(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    if (HasFarRing(handle)) {
        // A far studio's answer about the line's last call is still out: the new call is offered
        // once it is in, so that undoing that answer cannot touch the new call.
        TRACE_INFO("LM::RingLine[Name=%s]: waits for the far answers about the last call\n", Text(name));
        // EndFarRings marks the old answers so that FarRingAnswered discards them. FarRingAnswered
        // calls RunWaitingRing, which rings the line from m_ringsWaiting once the last old answer
        // is in.
        EndFarRings(handle);
        AddUnique(m_ringsWaiting, handle);
        return;
    }
    const CPhoneNumber number = line->GetCalledNumber();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::RingLine[Name=%s]: Num=%s\n", Text(name), Text(plain));
    // Counted here, on the thread that owns the line's counters, rather than on the driver thread.
    line->CountIncomingCall();
    if (line->IsOnHold()) {
        TRACE_ERROR("Ouch! Line ringing in was in Hold state! Setting Hold(false).\n");
        line->SetHoldState(false, false);
    }
    // The position is cleared before the offer, because the first studio that places the call sets
    // it.
    line->SetPosition(CPhoneLine::kNoPosition);
    CNumberEntry& entry = GetEntry(number);
    if (entry.m_bBusyAll) {
        TRACE_INFO("-<<-LM::RingLine: Rejected call (BusyAll)\n");
        Refuse(*line);
        return;
    }
    TempBusyCounters& counters = GetTempBusyCounters();
    if (entry.m_bTempBusy) {
        const uint32_t now = platform::GetTickCount();
        // Unsigned subtraction measures elapsed time across a tick wrap: a busy time of 0xFFFFFF00
        // and a now of 0x100 give 0x200 ms.
        if (now - entry.m_nTempBusyTime <= kTempBusyWindowMs) {
            ++counters.rejects;
            TRACE_INFO("-<<-LM::RingLine: Rejected call (cause: TempBusy)\n");
            Refuse(*line);
            return;
        }
        TRACE_INFO("--++--++-- Clearing TempBusy\n");
        // Once the window has passed, the number leaves TempBusy and the call goes on to be
        // offered.
        entry.m_bTempBusy = false;
        ++counters.deactivates;
    }
    if (entry.m_nAvailable <= 0) {
        TRACE_INFO("-<<-LM::RingLine: Rejected call (Hotline reservation)\n");
        Refuse(*line);
        return;
    }
    std::vector<HStudioBase> studios = StudiosOf(number);
    std::reverse(studios.begin(), studios.end());
    OfferToStudios(RingOffer{handle, number, std::move(studios)});
}

// Returns a copy taken under m_lock, so callers can tell studios, which may bind or unbind on the
// way, without holding the lock.
std::vector<HStudioBase> CLineManager::StudiosOf(const CPhoneNumber& number) {
    CCritSectLock hold(&m_lock);
    const auto found = m_studiosByNumber.find(number);
    return found != m_studiosByNumber.end() ? found->second : std::vector<HStudioBase>();
}

// Checks under m_lock whether the studio is still mapped to the number right now.
bool CLineManager::ShowsNumber(const HStudioBase& studio, const CPhoneNumber& number) {
    CCritSectLock hold(&m_lock);
    const auto found = m_studiosByNumber.find(number);
    return found != m_studiosByNumber.end() && Contains(found->second, studio);
}

// Asks the studios in turn from offer.next. A local studio answers at once through LMRingLine. The
// first far studio ends the loop: the offer moves into its FarRing, and FarRingAnswered resumes it
// from the saved next. FinishOffer decides once no studio is left.
void CLineManager::OfferToStudios(RingOffer offer) {
    const CRefString plain = offer.number.GetPlain();
    while (offer.next < offer.studios.size()) {
        const HStudioBase studio = offer.studios[offer.next++];
        // While a far studio was asked, a later one may have gone.
        if (!ShowsNumber(studio, offer.number))
            continue;
        const unsigned host = studio.GetBody()->GetHostId();
        // Until some studio places the call, each studio is asked to find a position. After that,
        // each later studio is told the position already chosen.
        if (offer.position == CPhoneLine::kNoPosition)
            TRACE_INFO("Looking for First Studio Line for PhNum '%s' at host %08X .. ", Text(plain), host);
        else
            TRACE_INFO("Dictating position %d to Studio at %08X.. ", offer.position, host);
        if (IsFarStudio(studio)) {
            SendFarRing(FarRing{offer.line, studio, std::move(offer)});
            return;
        }
        TakeRingAnswer(offer, studio, studio.LMRingLine(HPhoneLineBase(offer.line)));
    }
    FinishOffer(offer);
}

// First studio answers kNoPosition: nothing changes and the next is asked. Second answers 3: the
// offer and the line take position 3. A later studio that answers anything other than 3 is only
// traced.
void CLineManager::TakeRingAnswer(RingOffer& offer, const HStudioBase& studio, int32_t result) {
    if (offer.position == CPhoneLine::kNoPosition) {
        if (result == CPhoneLine::kNoPosition) {
            TRACE_INFO("(Not Found)\n");
            return;
        }
        offer.position = result;
        PhoneLineOf(offer.line)->SetPosition(result);
        TRACE_INFO("Found at position %d\n", result);
        return;
    }
    TRACE_INFO("Result= %d\n", result);
    if (result != offer.position)
        TRACE_ERROR("Error Dictating position %d to Studio at %08X..Result = %d \n", offer.position,
                    static_cast<unsigned>(studio.GetBody()->GetHostId()), result);
}

// No studio placed the call: it is refused and the number turns TempBusy, so RingLine refuses
// further calls within the window without asking the studios again. Placed: the line is alerted
// with no studio, and the ring sound goes on its route.
void CLineManager::FinishOffer(const RingOffer& offer) {
    CPhoneLine* line = PhoneLineOf(offer.line);
    const CRefString plain = offer.number.GetPlain();
    if (offer.position == CPhoneLine::kNoPosition) {
        if (!StudiosOf(offer.number).empty())
            TRACE_INFO("-<<-LM::RingLine(%s): Call rejected (No studio can accept it!)\n", Text(plain));
        else
            TRACE_INFO("-<<-LM::RingLine(%s): Call rejected (No mapped studio found!)\n", Text(plain));
        Refuse(*line);
        CNumberEntry& entry = GetEntry(offer.number);
        entry.m_bTempBusy = true;
        ++GetTempBusyCounters().activates;
        entry.m_nTempBusyTime = platform::GetTickCount();
        TRACE_INFO("++++++ Setting TempBusy\n");
        return;
    }
    QueueUpdate(HPhoneLineBase(offer.line));
    static_cast<void>(line->Accept(kAcceptAlert, HStudioBase()));
    if (CCallAudio* audio = GetCallAudio())
        audio->ConnectRingSound(line->GetRoute64());
    // Far studios that were told to drop this line while it rang are rung again now that the call
    // stands at a position.
    RingWithdrawnAgain(offer.line);
    const CRefString name = line->GetName();
    TRACE_INFO("-<<-LM::RingLine[Name=%s]: Num=%s\n", Text(name), Text(plain));
}

// kRefused marks the line so that DropLine later tells no studio of its drop.
void CLineManager::Refuse(CPhoneLine& line) {
    line.SetPosition(CPhoneLine::kRefused);
    static_cast<void>(line.Accept(kAcceptRefuse, HStudioBase()));
}

// Must run on the pump.
void CLineManager::DropLine(const HPhoneLine& handle) {
    CHECK_ON_PUMP();
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    // Ends the far answers about this call and removes the line from m_ringsWaiting, so neither a
    // late answer nor a waiting ring acts on the dropped call.
    EndFarRings(handle);
    RemoveValue(m_ringsWaiting, handle);
    line->SetHoldState(false, false);
    if (CCallAudio* audio = GetCallAudio())
        audio->Disconnect(line->GetRoute64());
    // A trombone pair has no studio, because CreateTrombone detached both lines. Both calls drop
    // together and both lines are updated.
    if (line->IsTromboned()) {
        const HPhoneLine partner = line->GetTrombonePartner();
        line->Drop();
        if (CPhoneLine* other = PhoneLineOf(partner))
            other->Drop();
        QueueUpdate(HPhoneLineBase(handle));
        QueueUpdate(HPhoneLineBase(partner));
        return;
    }
    // An inside line's secondary studio, set by SeizeInsideLine to the studio that seized it, is
    // told of the drop and cleared.
    if (line->IsInsideLine() && line->GetSecondaryStudio().IsValid()) {
        TellDrop(line->GetSecondaryStudio(), HPhoneLineBase(handle));
        line->SetSecondaryStudio(HStudioBase());
    }
    DetachFromStudio(handle);
    // A refused call was never shown to any studio, so none is told. The number is the called one
    // for an incoming call and the caller's otherwise.
    if (line->GetPosition() != CPhoneLine::kRefused) {
        const CPhoneNumber number = line->IsIncoming() ? line->GetCalledNumber() : line->GetCallerNumber();
        const CRefString plain = number.GetPlain();
        TRACE_INFO("->>-LM::Drop Line: Num=%s,position=%d\n", Text(plain), line->GetPosition());
        for (const HStudioBase& studio : StudiosOf(number)) {
            TRACE_INFO("----LM::DropLine: hStudio(%08X).LMDropLine(hLine Pos=%d)\n",
                       static_cast<unsigned>(studio.GetBody()->GetHostId()), line->GetPosition());
            TellDrop(studio, HPhoneLineBase(handle));
        }
    }
    line->SetPosition(CPhoneLine::kNoPosition);
    QueueUpdate(HPhoneLineBase(handle));
    if (line->IsInsideLine())
        ReleaseInsideLine(handle);
}

// Returns at once for a line with no index: one never registered, or released already.
void CLineManager::ReleaseInsideLine(const HPhoneLine& handle) {
    // A reply that named the line registered it; the directory lets it go, so that the pooled
    // line returns to the pool once the last handle on it is gone. It leaves its index behind:
    // used again, it is registered anew, or no other hub could reach it.
    CNetObj* body = handle.GetBody();
    if (!body->HasIndex())
        return;
    {
        CObjDirWriteLock directory;
        // The index is cleared even when the directory lock could not be taken.
        if (directory.IsValid())
            static_cast<void>(directory->UnregisterObj(HNetObj(handle)));
    }
    body->SetIndex(CNetObj::kNoIndex);
}

// Passes the event only to the studio holding the line. A line without a studio is only traced.
void CLineManager::ConnectLine(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::ConnectLine(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO(
            "-<<-LM::ConnectLine(LineName=%s): Warning: Line has no studio. Set CanStartHybrid but did not "
            "notify any studio!\n",
            Text(name));
        return;
    }
    line->GetStudio().LMConnectLine(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::ConnectLine(LineName=%s)\n", Text(name));
}

// Passes the event only to the studio holding the line. A line without a studio is only traced.
void CLineManager::AudioReady(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::AudioReady(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO(
            "-<<-LM::AudioReady(LineName=%s): Warning: Line has no studio. Set CanConnectAudio but did not "
            "notify any studio!\n",
            Text(name));
        return;
    }
    line->GetStudio().LMAudioReady(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::AudioReady(LineName=%s)\n", Text(name));
}

// Passes the event only to the studio holding the line. A line without a studio is only traced.
void CLineManager::AudioClear(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::AudioClear(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO(
            "-<<-LM::AudioClear(LineName=%s): Warning: Line has no studio. Set CanConnectAudio but did not "
            "notify any studio!\n",
            Text(name));
        return;
    }
    line->GetStudio().LMAudioClear(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::AudioClear(LineName=%s)\n", Text(name));
}

// Must run on the pump.
void CLineManager::RequestBusy(const CPhoneNumber& number, bool on) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::RequestBusy(%s,%s)\n", Text(plain), OnOff(on));
    if (on)
        MakeBusy(number);
    else
        MakeUnBusy(number);
}

// Sets BusyAll even when the number has no local line, so RingLine refuses its calls. Each local
// line is made busy, and the studios are told -1 available and 0 used. TellStudioOfLines sends the
// same -1 and 0 to a studio that binds later.
void CLineManager::MakeBusy(const CPhoneNumber& number) {
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::MakeBusy(phonenum=%s).\n", Text(plain));
    GetEntry(number).m_bBusyAll = true;
    const auto found = m_localLinesByNumber.find(number);
    if (found == m_localLinesByNumber.end() || found->second.empty()) {
        TRACE_INFO("-<<-LM::MakeBusy(phonenum=%s): No line associated to this phone number.\n", Text(plain));
        return;
    }
    for (const HPhoneLine& line : found->second) {
        TRACE_INFO("LM::MakeBusy(%s): hLine[%X]->MakeBusy()\n", Text(plain),
                   static_cast<unsigned>(line.GetBody()->GetIndex()));
        PhoneLineOf(line)->MakeBusy(true);
    }
    ReportAvailability(number, -1, 0);
    TRACE_INFO("-<<-LM::MakeBusy(phonenum=%s).\n", Text(plain));
}

// BusyAll is cleared whether or not the number has lines. Only when it has lines are they freed
// and the counts worked out again by UpdatePhoneNumberCounts.
void CLineManager::MakeUnBusy(const CPhoneNumber& number) {
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::MakeUnBusy(phonenum=%s).\n", Text(plain));
    CNumberEntry& entry = GetEntry(number);
    entry.m_bBusyAll = false;
    const auto found = m_localLinesByNumber.find(number);
    if (found == m_localLinesByNumber.end() || found->second.empty()) {
        TRACE_INFO("-<<-LM::MakeUnBusy(phonenum=%s): No line associated to this phone nubmer.\n", Text(plain));
        return;
    }
    for (const HPhoneLine& line : found->second) {
        TRACE_INFO("LM::MakeUnBusy(%s): hLine[%X]->MakeUnBusy()\n", Text(plain),
                   static_cast<unsigned>(line.GetBody()->GetIndex()));
        PhoneLineOf(line)->MakeBusy(false);
    }
    UpdatePhoneNumberCounts(number, entry);
    TRACE_INFO("-<<-LM::MakeUnBusy(phonenum=%s).\n", Text(plain));
}

// Stores the figures first, so a studio that binds later is told the same ones by
// TellStudioOfLines.
void CLineManager::ReportAvailability(const CPhoneNumber& number, int32_t available, int32_t used) {
    CNumberEntry& entry = GetEntry(number);
    entry.m_nReportedAvailable = available;
    entry.m_nReportedUsed = used;
    for (const HStudioBase& studio : StudiosOf(number))
        TellAvailability(studio, number, available, used);
}
