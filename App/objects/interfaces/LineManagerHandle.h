// TLineManagerHandle: the handle pattern on line managers, with the forwarders of the
// line-manager interface.
#pragma once

#include "objects/directory/CheckedHandle.h"

#include <cstdint>

class CLineManagerBase;
class CLineManagerGroup;
class CPhoneNumber;
class HPhoneLineBase;
class HStudioBase;

// The forwarders call the body through the interface, so a handle works the same on the line
// manager of this hub and on a proxy. On an empty handle they do nothing and answer false or an
// empty line handle. Their definitions are in LineManagerForwarders.h, instantiated by each handle
// class's own source.
template <class Derived, class Body>
class TLineManagerHandle : public TCheckedHandle<Derived, Body> {
public:
    using TCheckedHandle<Derived, Body>::TCheckedHandle;

    HPhoneLineBase RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio, bool inside,
                                    int32_t position) const;
    bool RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) const;
    void RequestBusy(const CPhoneNumber& number, bool on) const;
    void Bind(CLineManagerGroup* group) const;
    void Unbind(CLineManagerGroup* group) const;

private:
    CLineManagerBase* Interface() const;
};
