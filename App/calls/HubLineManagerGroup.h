// CHubLineManagerGroup: the hub's map from phone number to the line managers (this hub's and the
// proxies of the other hubs') that own lines of that number. Studios seize, accept and busy out
// lines through it; the line managers fill it when they bind. The line managers of a number take
// turns: each seize moves the one asked first to the end of the list.
//
// Threading and lifetime: the group lives on the "CApplication" thread. Studios take it when they
// are made and release it when they go; it is made on the first take and deleted at the last
// release.
#pragma once

#include "calls/NumberMap.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerGroup.h"

#include <cstdint>

class CHubLineManagerGroup final : public CLineManagerGroup {
public:
    // Binds every line manager the directory knows, so that each maps its numbers here.
    CHubLineManagerGroup();
    ~CHubLineManagerGroup() override;

    // Asks the line managers of the number in turn; an empty handle when none seized a line.
    HPhoneLineBase RequestSeizeLine(const CPhoneNumber& number, const HStudioBase& studio, bool inside,
                                    int32_t position);
    // Asks the line's own line manager.
    bool RequestAcceptLine(bool accept, const HPhoneLineBase& line, const HStudioBase& studio);
    void RequestBusy(const CPhoneNumber& number, bool on);

    void MapLineManager(const CPhoneNumber& number, HLineManagerBase lineManager) override;
    void UnmapLineManager(HLineManagerBase lineManager) override;

    // The line managers of the number, in the order they will be asked.
    std::vector<HLineManagerBase> GetLineManagers(const CPhoneNumber& number) const;

private:
    TNumberMap<HLineManagerBase> m_lineManagers;
};

// Takes the group, making it on the first take.
CHubLineManagerGroup* TakeLineManagerGroup();
// Gives the group back; the last release deletes it. More releases than takes do nothing.
void ReleaseLineManagerGroup();
// The group, or null.
CHubLineManagerGroup* GetHubLineManagerGroup();
