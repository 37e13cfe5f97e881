// CLineManagerProxy: another hub's line manager as this hub uses it; each operation is one
// request to that hub (ids 1000 to 1008).
//
// Threading: any thread may use the proxy; the numbers last fetched are guarded by their own
// lock. An operation with a reply blocks its caller until the reply arrives or the exchange fails.
// Bind, Unbind and MapFetchedNumbers run on the "CApplication" thread, where the line manager
// group lives; FetchNumbers runs where the caller may wait (off that thread).
#pragma once

#include "foundation/RepeatedFailure.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <mutex>
#include <vector>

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
    // FetchNumbers, then MapFetchedNumbers; false when a page went unanswered.
    [[nodiscard]] bool BindNumbers(CLineManagerGroup& group);
    // Asks the far line manager for its numbers, a page at a time until it says it sent the
    // last, and keeps them; false, with the numbers kept before unchanged, when a page went
    // unanswered.
    [[nodiscard]] bool FetchNumbers();
    // Maps each number last fetched in the group to this proxy.
    void MapFetchedNumbers(CLineManagerGroup& group);
    void BindStudio(HStudioBase studio) override;
    // Removes this proxy's mappings from the group; nothing is sent.
    void Unbind(CLineManagerGroup* group) override;
    void UnbindStudio(HStudioBase studio) override;

    // Has the far line manager join the two lines (one-way).
    void CreateTrombone(HPhoneLineBase line1, HPhoneLineBase line2);

private:
    HLineManagerBase GetSelf();
    // Appends the numbers of one page of the reply to request 1000.
    static void ReadNumbers(const CMessage& reply, std::vector<CPhoneNumber>& numbers);

    std::mutex m_fetchedLock;
    std::vector<CPhoneNumber> m_fetched;  // guarded by m_fetchedLock
    CRepeatedFailure m_fetchFailure;      // guarded by m_fetchedLock
};
