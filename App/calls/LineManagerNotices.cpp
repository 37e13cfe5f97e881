// CLineManager: the notices to studios (drops, line states, free lines): a studio of another hub
// is told off the pump, so that a hub that died and is not yet declared dead costs the pump
// nothing; a studio of this hub is told at once.
#include "calls/LineManager.h"

#include "calls/FarStudioRequests.h"

void CLineManager::TellLineState(const HStudioBase& studio, const HPhoneLineBase& line, uint16_t state) {
    if (IsFarStudio(studio))
        m_pFarStudios->UpdateLineState(HStudioProxy(studio), line, state);
    else
        studio.LMUpdateLineState(line, state);
}

void CLineManager::TellDrop(const HStudioBase& studio, const HPhoneLineBase& line) {
    if (!IsFarStudio(studio)) {
        studio.LMDropLine(line);
        return;
    }
    if (IsRinging(HPhoneLine(line)))
        WithdrawFarRing(HPhoneLine(line), studio);
    m_pFarStudios->Drop(HStudioProxy(studio), line);
}

void CLineManager::TellAvailability(const HStudioBase& studio, const CPhoneNumber& number, int32_t available,
                                    int32_t used) {
    if (IsFarStudio(studio))
        m_pFarStudios->NotifyAvailability(HStudioProxy(studio), number, available, used);
    else
        studio.LMNotifyAvailableLineChange(number, available, used);
}
