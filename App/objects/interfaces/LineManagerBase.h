// CLineManagerBase: the interface of a line manager, local or the proxy of another hub's.
#pragma once

#include "objects/directory/NetObj.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"

#include <cstdint>

class CLineManagerGroup;
class CPhoneNumber;

class CLineManagerBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CLineManagerBase";

    CLineManagerBase() : CNetObj(OT_LINE_MANAGER) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // Seizes a line for the number; an empty handle when none is seized.
    virtual HPhoneLineBase RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                            int32_t position) = 0;
    virtual bool RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) = 0;
    virtual void RequestBusy(const CPhoneNumber& number, bool on) = 0;
    virtual void Bind(CLineManagerGroup* group) = 0;
    virtual void BindStudio(HStudioBase studio) = 0;
    virtual void Unbind(CLineManagerGroup* group) = 0;
    virtual void UnbindStudio(HStudioBase studio) = 0;
};
