// CLineManager: the ring requests to other hubs' studios, sent off the pump, and their answers:
// an answer continues the offer of a call that still rings; an answer that comes after the call
// was taken, or ended, or the line taken for another call, no longer counts.
#include "calls/LineManager.h"

#include "calls/FarStudioRequests.h"
#include "calls/TraceText.h"
#include "foundation/Trace.h"
#include "foundation/TraceModules.h"
#include "objects/proxies/HStudioProxy.h"

#include <algorithm>
#include <utility>

TRACE_MODULE_OF(trace_modules::kLineManager);

bool CLineManager::IsFarStudio(const HStudioBase& studio) { return HStudioProxy(studio).IsValid(); }

void CLineManager::SendFarRing(FarRing ring) {
    const uint32_t serial = ++m_nLastFarRing;
    const HStudioProxy studio(ring.studio);
    const HPhoneLineBase line(ring.line);
    m_farRings.emplace(serial, std::move(ring));
    m_pFarStudios->Ring(studio, line, serial);
}

void CLineManager::FarRingAnswered(uint32_t serial, int32_t position) {
    const auto found = m_farRings.find(serial);
    if (found == m_farRings.end())
        return;
    FarRing ring = std::move(found->second);
    m_farRings.erase(found);
    const bool unanswered = position == CFarStudioRequests::kRingUnanswered;
    if (unanswered)
        position = CPhoneLine::kNoPosition;
    const CPhoneLine* line = PhoneLineOf(ring.line);
    // An answer tells what the far studio shows after every drop it was told before the ring.
    if (!unanswered)
        ForgetWithdrawnRing(ring.line, ring.studio);
    // The far studio holds the line itself when it seized the line or took the call.
    const bool heldByFarStudio = line->GetStudio() == ring.studio;
    if (ring.callEnded) {
        TRACE_INFO("LM::FarRingAnswered: Late answer %d from studio at %08X discarded, the call is gone\n", position,
                   static_cast<unsigned>(ring.studio.GetBody()->GetHostId()));
        if (position >= 0 && !heldByFarStudio)
            m_pFarStudios->Drop(HStudioProxy(ring.studio), HPhoneLineBase(ring.line));
        RunWaitingRing(ring.line);
        return;
    }
    if (IsRinging(ring.line) && !line->GetStudio().IsValid()) {
        if (ring.offer) {
            // The offer goes on as if the far studio had no place: a ring it may have shown goes.
            if (unanswered)
                TellDrop(ring.studio, HPhoneLineBase(ring.line));
            TakeRingAnswer(*ring.offer, ring.studio, position);
            OfferToStudios(std::move(*ring.offer));
        } else {
            TRACE_INFO("LM::FarRingAnswered: Studio at %08X told of the ringing line %d answers %d\n",
                       static_cast<unsigned>(ring.studio.GetBody()->GetHostId()), line->GetIndex(), position);
        }
        return;
    }
    // A studio took the call (or the caller hung up) while the answer was out: the offer ends
    // there, and the far studio, which may have heard of the call after the others were told
    // how it stands, is told again.
    TRACE_INFO("LM::FarRingAnswered: Answer %d from studio at %08X came after the call stopped ringing\n", position,
               static_cast<unsigned>(ring.studio.GetBody()->GetHostId()));
    if ((position >= 0 || unanswered) && !heldByFarStudio)
        TellStudioOfCall(ring.studio, ring.line);
}

void CLineManager::EndFarRings(const HPhoneLine& line) {
    for (auto& [serial, ring] : m_farRings) {
        if (ring.line == line)
            ring.callEnded = true;
    }
    ForgetWithdrawnRings(line);
}

bool CLineManager::HasFarRing(const HPhoneLine& line) const {
    return std::any_of(m_farRings.begin(), m_farRings.end(),
                       [&line](const auto& entry) { return entry.second.line == line; });
}

void CLineManager::RunWaitingRing(const HPhoneLine& line) {
    if (HasFarRing(line) || !RemoveValue(m_ringsWaiting, line))
        return;
    if (IsRinging(line))
        RingLine(line);
}

void CLineManager::WithdrawFarRing(const HPhoneLine& line, const HStudioBase& studio) {
    if (!IsRingWithdrawn(line, studio))
        m_withdrawnRings.push_back(WithdrawnRing{line, studio});
}

bool CLineManager::IsRingWithdrawn(const HPhoneLine& line, const HStudioBase& studio) const {
    return std::any_of(m_withdrawnRings.begin(), m_withdrawnRings.end(), [&](const WithdrawnRing& withdrawn) {
        return withdrawn.line == line && withdrawn.studio == studio;
    });
}

void CLineManager::ForgetWithdrawnRing(const HPhoneLine& line, const HStudioBase& studio) {
    std::erase_if(m_withdrawnRings,
                  [&](const WithdrawnRing& withdrawn) { return withdrawn.line == line && withdrawn.studio == studio; });
}

void CLineManager::ForgetWithdrawnRings(const HPhoneLine& line) {
    std::erase_if(m_withdrawnRings, [&line](const WithdrawnRing& withdrawn) { return withdrawn.line == line; });
}

bool CLineManager::RefuseWithdrawnAccept(const HPhoneLine& line, const HStudioBase& studio) {
    if (!IsRinging(line) || !IsRingWithdrawn(line, studio))
        return false;
    TRACE_INFO(
        "LM::RequestAcceptLine: studio at %08X was told to drop the ringing line %d: accept refused, rung again\n",
        static_cast<unsigned>(studio.GetBody()->GetHostId()), PhoneLineOf(line)->GetIndex());
    if (!HasFarRingTo(line, studio))
        SendFarRing(FarRing{line, studio, std::nullopt});
    return true;
}

bool CLineManager::HasFarRingTo(const HPhoneLine& line, const HStudioBase& studio) const {
    return std::any_of(m_farRings.begin(), m_farRings.end(), [&](const auto& entry) {
        return entry.second.line == line && entry.second.studio == studio && !entry.second.callEnded;
    });
}

void CLineManager::RingWithdrawnAgain(const HPhoneLine& line) {
    for (const WithdrawnRing& withdrawn : m_withdrawnRings) {
        if (withdrawn.line != line || HasFarRingTo(line, withdrawn.studio))
            continue;
        TRACE_INFO("LM::RingLine: studio at %08X was told to drop the ringing line %d: rung again\n",
                   static_cast<unsigned>(withdrawn.studio.GetBody()->GetHostId()), PhoneLineOf(line)->GetIndex());
        SendFarRing(FarRing{line, withdrawn.studio, std::nullopt});
    }
}
