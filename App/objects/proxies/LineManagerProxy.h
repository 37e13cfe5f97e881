// CLineManagerProxy: another hub's line manager as this hub uses it; each operation is one
// request to that hub (ids 1000 to 1008).
//
// Threading: the proxy keeps no state of its own, so any thread may use it; an operation with a
// reply blocks its caller until the reply arrives or the exchange fails. Bind and Unbind run on
// the "CApplication" thread, where the line manager group lives.
#pragma once

#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerBase.h"

class CLineManagerProxy : public CLineManagerBase {
public:
    static constexpr const char* kClassName = "CLineManagerProxy";

    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CLineManagerBase::IsKindOf(name);
    }

    // Requests go to the far object only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    // An empty handle when the far side seized no line or could not be asked.
    HPhoneLineBase RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                    int32_t position) override;
    bool RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) override;
    void RequestBusy(const CPhoneNumber& number, bool on) override;
    // BindNumbers, for a group that may be null.
    void Bind(CLineManagerGroup* group) override;
    // Asks the far line manager for its numbers, a page at a time until it says it sent the
    // last, and maps each in the group to this proxy; false when a page went unanswered.
    [[nodiscard]] bool BindNumbers(CLineManagerGroup& group);
    void BindStudio(HStudioBase studio) override;
    // Removes this proxy's mappings from the group; nothing is sent.
    void Unbind(CLineManagerGroup* group) override;
    void UnbindStudio(HStudioBase studio) override;

    // Has the far line manager join the two lines (one-way).
    void CreateTrombone(HPhoneLineBase line1, HPhoneLineBase line2);

private:
    HLineManagerBase GetSelf();
    // Maps the numbers of one page of the reply to request 1000.
    void MapNumbers(const CMessage& reply, CLineManagerGroup& group);
};
