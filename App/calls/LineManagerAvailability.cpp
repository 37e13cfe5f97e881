// CLineManager: the counts of free and used lines per number, the hotline reservation, and the
// pool update that recomputes them for the lines queued since the last one, with the last
// answers of the far lines.
#include "calls/LineManager.h"

#include "calls/CallAudio.h"
#include "calls/FarLineStates.h"
#include "calls/NetLineLink.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"

#include <cstdio>

TRACE_MODULE_OF(trace_modules::kLineManagerAvailability);

bool CLineManager::QueueUpdate(const HPhoneLineBase& line) {
    if (!line.IsValid())
        return false;
    if (line.GetBody()->IsLocal() && line.IsInsideLine())
        return false;
    AddUnique(m_pendingUpdates, line);
    return true;
}

void CLineManager::PoolUpdate() {
    m_pFarLineStates->BeginRound();
    CountPendingLines();
    if (CCallAudio* audio = GetCallAudio())
        audio->FindRingingSource();
}

void CLineManager::FarLineStatesCame() {
    for (const HPhoneLineBase& line : m_pFarLineStates->TakeChanged())
        QueueUpdate(line);
    CountPendingLines();
}

void CLineManager::CountPendingLines() {
    std::vector<HPhoneLineBase> pending;
    pending.swap(m_pendingUpdates);
    for (const HPhoneLineBase& line : pending) {
        UpdateSharedPool(line);
        ForgetIfUnbound(line);
    }
}

void CLineManager::ForgetIfUnbound(const HPhoneLineBase& line) {
    const auto found = m_numbersByLine.find(line.GetBody());
    if (found == m_numbersByLine.end() || !found->second.unbound)
        return;
    m_numbersByLine.erase(found);
    m_pFarLineStates->Forget(line);
}

void CLineManager::UpdateSharedPool(const HPhoneLineBase& line) {
    TRACE_INFO("->>-LM::UpdateSharedPool: hLine=%X\n", static_cast<unsigned>(line.GetBody()->GetIndex()));
    const auto found = m_numbersByLine.find(line.GetBody());
    if (found == m_numbersByLine.end())
        return;
    // A copy: counting reports to studios, and the maps must not move under the walk.
    const std::vector<CPhoneNumber> numbers = found->second.numbers;
    // Hotline numbers are counted first, so that the line they reserve is not counted as free
    // for the other numbers of the same line.
    for (const CPhoneNumber& number : numbers) {
        CNumberEntry& entry = GetEntry(number);
        if (!entry.m_bHotline)
            continue;
        TRACE_INFO("<Hotline>\n");
        UpdatePhoneNumberCounts(number, entry);
    }
    for (const CPhoneNumber& number : numbers) {
        CNumberEntry& entry = GetEntry(number);
        if (entry.m_bHotline)
            continue;
        TRACE_INFO("<NotHotline>\n");
        UpdatePhoneNumberCounts(number, entry);
    }
    for (const CPhoneNumber& number : numbers) {
        CNumberEntry& entry = GetEntry(number);
        if (entry.m_bHotline)
            entry.SetHotlineLine(HPhoneLineBase());
    }
    TRACE_INFO("->>-LM::UpdateSharedPool: hLine=%X\n", static_cast<unsigned>(line.GetBody()->GetIndex()));
}

void CLineManager::UpdatePhoneNumberCounts(const CPhoneNumber& number, CNumberEntry& entry) {
    const CRefString plain = number.GetPlain();
    TRACE_INFO("->>-LM::UpdatePhoneNumberCounts(%s)\n", Text(plain));
    const auto found = m_linesByNumber.find(number);
    if (found == m_linesByNumber.end() || found->second.empty()) {
        TRACE_INFO("-<<-LM::UpdatePhoneNumberCounts(%s): Number not mapped to any lines.\n", Text(plain));
        entry.m_nAvailable = 0;
        return;
    }
    const std::vector<HPhoneLineBase> lines = found->second;
    TRACE_INFO("UpdatePhoneNumberCounts: for number %s, total lines = %d\n", Text(plain),
               static_cast<int>(lines.size()));
    const LineCounts counts = CountLines(plain, entry, lines);
    // A count without a far line's first answer would tell the studios too few lines: the number
    // keeps what it was told last until the answers come and it is counted again.
    if (counts.unanswered) {
        TRACE_INFO("-<<-LM::UpdatePhoneNumberCounts(%s): waits for far lines' first answers\n", Text(plain));
        return;
    }
    if (entry.m_bHotline && counts.used == 0 && counts.lastIdle.IsValid())
        entry.SetHotlineLine(counts.lastIdle);
    entry.m_nAvailable = counts.available;
    TRACE_INFO("LM::UpdatePhoneNumberCounts(%s): %d used, %d available\n", Text(plain), counts.used, counts.available);
    if (!entry.m_bBusyAll)
        ReportAvailability(number, counts.available, counts.used);
    TRACE_INFO("-<<-LM::UpdatePhoneNumberCounts(%s)\n", Text(plain));
}

CLineManager::LineCounts CLineManager::CountLines(const CRefString& plain, CNumberEntry& entry,
                                                  const std::vector<HPhoneLineBase>& lines) {
    LineCounts counts;
    bool uncounted = false;
    for (const HPhoneLineBase& line : lines) {
        const CFarLineStates::State state = m_pFarLineStates->Of(line);
        // A far line not answered yet is no fault; every line is still looked at, so that each
        // far line is asked this round.
        if (state == CFarLineStates::State::Unanswered) {
            counts.unanswered = true;
            continue;
        }
        if (state == CFarLineStates::State::Idle) {
            if (!entry.m_bHotline && line.IsHotlineReserved()) {
                TRACE_INFO("LM::UpdatePhoneNumberCounts(%s): Line is idle but reserved for hotline.\n", Text(plain));
                continue;
            }
            counts.lastIdle = line;
            ++counts.available;
            continue;
        }
        if (state == CFarLineStates::State::InUse) {
            ++counts.used;
            continue;
        }
        uncounted = true;
        ReportUncountedLine(plain, line, entry);
    }
    if (!uncounted)
        TRACE_FAILURE_CLEARED(entry.m_uncountedLines, entry.m_uncountedText.c_str());
    return counts;
}

// A line neither idle nor in use is out of service (not ready while its D-channel is down or not
// yet up, or not yet reported by its board): it is neither free nor used, and the number's counts
// leave it out. That is a state the port's status shows, not a fault an operator must act on: it
// is said at information level once, then counted (with its count once a minute), and said again
// when every line of the number is back.
void CLineManager::ReportUncountedLine(const CRefString& plain, const HPhoneLineBase& line, CNumberEntry& entry) {
    const CPhoneLine* local = PhoneLineOf(HPhoneLine(line));
    const char* state = local != nullptr && local->GetNetLine() != nullptr ? local->GetNetLine()->GetStateName() : "?";
    char text[160];
    std::snprintf(text, sizeof text,
                  "LM::UpdatePhoneNumberCounts(%s): ERROR: Line is neither IsIdle nor InUse (status=%s)!!!\n",
                  Text(plain), state);
    entry.m_uncountedText = text;
    TRACE_REPEATED_STATE(entry.m_uncountedLines, text);
}
