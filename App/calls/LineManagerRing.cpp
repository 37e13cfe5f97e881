// CLineManager: a ringing call offered to the studios or refused, the later line events passed
// to the line's studio, drops, and the busy-out of numbers.
#include "calls/LineManager.h"

#include "calls/CallAudio.h"
#include "calls/NetLineLink.h"
#include "calls/PumpThread.h"
#include "objects/directory/ObjDirLock.h"
#include "calls/PhoneLine.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "platform/Clock.h"

TRACE_MODULE_OF(trace_modules::kLineManager);

namespace {

const char* OnOff(bool on) { return on ? "true" : "false"; }

}  // namespace

void CLineManager::RingLine(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CPhoneNumber number = line->GetCalledNumber();
    const CRefString name = line->GetName();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::RingLine[Name=%s]: Num=%s\n", Text(name), Text(plain));
    // Counted here, on the thread that owns the line's counters, rather than on the driver thread.
    line->CountIncomingCall();
    if (line->IsOnHold()) {
        TRACE_ERROR("Ouch! Line ringing in was in Hold state! Setting Hold(false).\n");
        line->SetHoldState(false, false);
    }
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
        if (now - entry.m_nTempBusyTime <= kTempBusyWindowMs) {
            ++counters.rejects;
            TRACE_INFO("-<<-LM::RingLine: Rejected call (cause: TempBusy)\n");
            Refuse(*line);
            return;
        }
        TRACE_INFO("--++--++-- Clearing TempBusy\n");
        entry.m_bTempBusy = false;
        ++counters.deactivates;
    }
    if (entry.m_nAvailable <= 0) {
        TRACE_INFO("-<<-LM::RingLine: Rejected call (Hotline reservation)\n");
        Refuse(*line);
        return;
    }
    const int32_t position = OfferToStudios(*line, number);
    if (position == CPhoneLine::kNoPosition) {
        if (!StudiosOf(number).empty())
            TRACE_INFO("-<<-LM::RingLine(%s): Call rejected (No studio can accept it!)\n", Text(plain));
        else
            TRACE_INFO("-<<-LM::RingLine(%s): Call rejected (No mapped studio found!)\n", Text(plain));
        Refuse(*line);
        entry.m_bTempBusy = true;
        ++counters.activates;
        entry.m_nTempBusyTime = platform::GetTickCount();
        TRACE_INFO("++++++ Setting TempBusy\n");
        return;
    }
    QueueUpdate(HPhoneLineBase(handle));
    static_cast<void>(line->Accept(kAcceptAlert, HStudioBase()));
    if (CCallAudio* audio = GetCallAudio())
        audio->ConnectRingSound(line->GetRoute64());
    TRACE_INFO("-<<-LM::RingLine[Name=%s]: Num=%s\n", Text(name), Text(plain));
}

std::vector<HStudioBase> CLineManager::StudiosOf(const CPhoneNumber& number) {
    CCritSectLock hold(&m_lock);
    const auto found = m_studiosByNumber.find(number);
    return found != m_studiosByNumber.end() ? found->second : std::vector<HStudioBase>();
}

int32_t CLineManager::OfferToStudios(CPhoneLine& line, const CPhoneNumber& number) {
    const HPhoneLineBase handle(&line);
    const CRefString plain = number.GetPlain();
    line.SetPosition(CPhoneLine::kNoPosition);
    const std::vector<HStudioBase> studios = StudiosOf(number);
    int32_t position = CPhoneLine::kNoPosition;
    for (auto studio = studios.rbegin(); studio != studios.rend(); ++studio) {
        const unsigned host = studio->GetBody()->GetHostId();
        if (position == CPhoneLine::kNoPosition) {
            TRACE_INFO("Looking for First Studio Line for PhNum '%s' at host %08X .. ", Text(plain), host);
            const int32_t result = studio->LMRingLine(handle);
            if (result == CPhoneLine::kNoPosition) {
                TRACE_INFO("(Not Found)\n");
                continue;
            }
            position = result;
            line.SetPosition(position);
            TRACE_INFO("Found at position %d\n", position);
            continue;
        }
        TRACE_INFO("Dictating position %d to Studio at %08X.. ", position, host);
        const int32_t result = studio->LMRingLine(handle);
        TRACE_INFO("Result= %d\n", result);
        if (result != position)
            TRACE_ERROR("Error Dictating position %d to Studio at %08X..Result = %d \n", position, host, result);
    }
    return position;
}

void CLineManager::Refuse(CPhoneLine& line) {
    line.SetPosition(CPhoneLine::kRefused);
    static_cast<void>(line.Accept(kAcceptRefuse, HStudioBase()));
}

void CLineManager::DropLine(const HPhoneLine& handle) {
    CHECK_ON_PUMP();
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    line->SetHoldState(false, false);
    if (CCallAudio* audio = GetCallAudio())
        audio->Disconnect(line->GetRoute64());
    if (line->IsTromboned()) {
        const HPhoneLine partner = line->GetTrombonePartner();
        line->Drop();
        if (CPhoneLine* other = PhoneLineOf(partner))
            other->Drop();
        QueueUpdate(HPhoneLineBase(handle));
        QueueUpdate(HPhoneLineBase(partner));
        return;
    }
    if (line->IsInsideLine() && line->GetSecondaryStudio().IsValid()) {
        line->GetSecondaryStudio().LMDropLine(HPhoneLineBase(handle));
        line->SetSecondaryStudio(HStudioBase());
    }
    DetachFromStudio(handle);
    if (line->GetPosition() != CPhoneLine::kRefused) {
        const CPhoneNumber number = line->IsIncoming() ? line->GetCalledNumber() : line->GetCallerNumber();
        const CRefString plain = number.GetPlain();
        TRACE_INFO("->>-LM::Drop Line: Num=%s,position=%d\n", Text(plain), line->GetPosition());
        for (const HStudioBase& studio : StudiosOf(number)) {
            TRACE_INFO("----LM::DropLine: hStudio(%08X).LMDropLine(hLine Pos=%d)\n",
                       static_cast<unsigned>(studio.GetBody()->GetHostId()), line->GetPosition());
            studio.LMDropLine(HPhoneLineBase(handle));
        }
    }
    line->SetPosition(CPhoneLine::kNoPosition);
    QueueUpdate(HPhoneLineBase(handle));
    if (line->IsInsideLine())
        ReleaseInsideLine(handle);
}

void CLineManager::ReleaseInsideLine(const HPhoneLine& handle) {
    // A reply that named the line registered it; the directory lets it go, so that the pooled
    // line returns to the pool once the last handle on it is gone.
    if (!handle.GetBody()->HasIndex())
        return;
    CObjDirWriteLock directory;
    if (directory.IsValid())
        static_cast<void>(directory->UnregisterObj(HNetObj(handle)));
}

void CLineManager::ConnectLine(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::ConnectLine(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO("-<<-LM::ConnectLine(LineName=%s): Warning: Line has no studio. Set CanStartHybrid but did not "
                   "notify any studio!\n",
                   Text(name));
        return;
    }
    line->GetStudio().LMConnectLine(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::ConnectLine(LineName=%s)\n", Text(name));
}

void CLineManager::AudioReady(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::AudioReady(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO("-<<-LM::AudioReady(LineName=%s): Warning: Line has no studio. Set CanConnectAudio but did not "
                   "notify any studio!\n",
                   Text(name));
        return;
    }
    line->GetStudio().LMAudioReady(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::AudioReady(LineName=%s)\n", Text(name));
}

void CLineManager::AudioClear(const HPhoneLine& handle) {
    CPhoneLine* line = PhoneLineOf(handle);
    if (line == nullptr)
        return;
    const CRefString name = line->GetName();
    TRACE_INFO("->>-LM::AudioClear(LineName=%s)\n", Text(name));
    if (!line->GetStudio().IsValid()) {
        TRACE_INFO("-<<-LM::AudioClear(LineName=%s): Warning: Line has no studio. Set CanConnectAudio but did not "
                   "notify any studio!\n",
                   Text(name));
        return;
    }
    line->GetStudio().LMAudioClear(HPhoneLineBase(handle));
    TRACE_INFO("-<<-LM::AudioClear(LineName=%s)\n", Text(name));
}

void CLineManager::RequestBusy(const CPhoneNumber& number, bool on) {
    CHECK_ON_PUMP();
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::RequestBusy(%s,%s)\n", Text(plain), OnOff(on));
    if (on)
        MakeBusy(number);
    else
        MakeUnBusy(number);
}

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
        TRACE_INFO("LM::MakeBusy(%s): hLine[%X]->MakeBusy()\n", Text(plain), static_cast<unsigned>(line.GetBody()->GetIndex()));
        PhoneLineOf(line)->MakeBusy(true);
    }
    ReportAvailability(number, -1, 0);
    TRACE_INFO("-<<-LM::MakeBusy(phonenum=%s).\n", Text(plain));
}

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

void CLineManager::ReportAvailability(const CPhoneNumber& number, int32_t available, int32_t used) {
    CNumberEntry& entry = GetEntry(number);
    entry.m_nReportedAvailable = available;
    entry.m_nReportedUsed = used;
    for (const HStudioBase& studio : StudiosOf(number))
        studio.LMNotifyAvailableLineChange(number, available, used);
}
