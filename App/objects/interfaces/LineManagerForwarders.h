// The definitions of the line-manager forwarders, included where a handle class instantiates them.
#pragma once

#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/interfaces/LineManagerBase.h"
#include "objects/interfaces/LineManagerHandle.h"

#include <utility>

// Each forwarder below reaches the body only through Interface() and tests it for null first, so
// the same code serves every Body derived from CLineManagerBase.
template <class Derived, class Body>
CLineManagerBase* TLineManagerHandle<Derived, Body>::Interface() const {
    // An unchecked static_cast of the stored body; a null body stays null, which the empty-handle
    // tests below rely on.
    return static_cast<CLineManagerBase*>(this->m_pBody);
}

template <class Derived, class Body>
HPhoneLineBase TLineManagerHandle<Derived, Body>::RequestSeizeLine(const CPhoneNumber& number, HStudioBase studio,
                                                                   bool inside, int32_t position) const {
    // An empty handle gives an empty line handle, the same answer a manager gives when it seizes
    // no line.
    if (Interface() == nullptr)
        return HPhoneLineBase();
    // The studio handle, taken by value, is passed on with std::move.
    return Interface()->RequestSeizeLine(number, std::move(studio), inside, position);
}

template <class Derived, class Body>
bool TLineManagerHandle<Derived, Body>::RequestAcceptLine(bool accept, HPhoneLineBase line, HStudioBase studio) const {
    // && stops early: an empty handle answers false without calling the body; otherwise the body's
    // own answer comes back.
    return Interface() != nullptr && Interface()->RequestAcceptLine(accept, std::move(line), std::move(studio));
}

template <class Derived, class Body>
void TLineManagerHandle<Derived, Body>::RequestBusy(const CPhoneNumber& number, bool on) const {
    // RequestBusy, Bind and Unbind do nothing on an empty handle, and the caller gets no sign of
    // it.
    if (Interface() != nullptr)
        Interface()->RequestBusy(number, on);
}

template <class Derived, class Body>
void TLineManagerHandle<Derived, Body>::Bind(CLineManagerGroup* group) const {
    // The group pointer passes through unchanged; a null group reaches the body as null.
    if (Interface() != nullptr)
        Interface()->Bind(group);
}

template <class Derived, class Body>
void TLineManagerHandle<Derived, Body>::Unbind(CLineManagerGroup* group) const {
    if (Interface() != nullptr)
        Interface()->Unbind(group);
}
