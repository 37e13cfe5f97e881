// The definitions of the phone-line forwarders, included where a handle class instantiates them.
#pragma once

#include "objects/interfaces/HPhoneLineBase.h"
#include "objects/interfaces/PhoneLineBase.h"
#include "objects/interfaces/PhoneLineHandle.h"

// Every forwarder here goes through Interface() and tests it for null, so an empty handle never
// reaches a body call.
template <class Derived, class Body>
CPhoneLineBase* TPhoneLineHandle<Derived, Body>::Interface() const {
    // An unchecked static_cast of the stored body; a null body stays null, which the empty-handle
    // tests rely on.
    return static_cast<CPhoneLineBase*>(this->m_pBody);
}

template <class Derived, class Body>
Route64* TPhoneLineHandle<Derived, Body>::GetRoute64() const {
    // Null on an empty handle is the same value the interface uses for a line without an audio
    // endpoint, so callers cannot tell the two apart.
    return Interface() != nullptr ? Interface()->GetRoute64() : nullptr;
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::SetRoute64Address(uint32_t host, int32_t device, int32_t channel,
                                                        uint32_t pcm) const {
    // The call is virtual, and CPhoneLineBase's default ignores the address, so nothing is stored
    // unless the line class overrides it.
    if (Interface() != nullptr)
        Interface()->SetRoute64Address(host, device, channel, pcm);
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::Drop() const {
    if (Interface() != nullptr)
        Interface()->Drop();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::DialKey(char key) const {
    if (Interface() != nullptr)
        Interface()->DialKey(key);
}

template <class Derived, class Body>
CRefString TPhoneLineHandle<Derived, Body>::GetCallerId() const {
    // An empty handle gives a default CRefString.
    return Interface() != nullptr ? Interface()->GetCallerId() : CRefString();
}

template <class Derived, class Body>
CPhoneNumber TPhoneLineHandle<Derived, Body>::GetCalledNumber() const {
    // An empty handle gives the default, empty CPhoneNumber.
    return Interface() != nullptr ? Interface()->GetCalledNumber() : CPhoneNumber();
}

template <class Derived, class Body>
const CPhoneNumber* TPhoneLineHandle<Derived, Body>::GetFirstPhoneNumber(NumberPosition& position) const {
    // On an empty handle the iteration ends at once: the first call answers null and leaves
    // position untouched.
    return Interface() != nullptr ? Interface()->GetFirstPhoneNumber(position) : nullptr;
}

template <class Derived, class Body>
const CPhoneNumber* TPhoneLineHandle<Derived, Body>::GetNextPhoneNumber(NumberPosition& position) const {
    // The next step does the same; only the body writes position.
    return Interface() != nullptr ? Interface()->GetNextPhoneNumber(position) : nullptr;
}

template <class Derived, class Body>
HLineManagerBase TPhoneLineHandle<Derived, Body>::GetLineManager() const {
    // An empty HLineManagerBase, whose own forwarders then do nothing, so a call such as
    // GetLineManager().RequestBusy(...) on an empty line has no effect.
    return Interface() != nullptr ? Interface()->GetLineManager() : HLineManagerBase();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::SetHotlineReserved(bool reserved) const {
    if (Interface() != nullptr)
        Interface()->SetHotlineReserved(reserved);
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsHotlineReserved() const {
    return Interface() != nullptr && Interface()->IsHotlineReserved();
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsCalledNumber(const CPhoneNumber& number) const {
    return Interface() != nullptr && Interface()->IsCalledNumber(number);
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsIdle() const {
    // IsIdle and InUse both answer false here, so an empty handle is neither idle nor in use; test
    // the handle itself when that difference matters.
    return Interface() != nullptr && Interface()->IsIdle();
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsInsideLine() const {
    return Interface() != nullptr && Interface()->IsInsideLine();
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::InUse() const {
    return Interface() != nullptr && Interface()->InUse();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::DisconnectAudio() const {
    // DisconnectAudio, ClearCachedInfo and the two cache setters have empty defaults in the
    // interface, so on a body that does not override them the call has no effect either.
    if (Interface() != nullptr)
        Interface()->DisconnectAudio();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::ClearCachedInfo() const {
    if (Interface() != nullptr)
        Interface()->ClearCachedInfo();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::SetCachedCalledNumber(const CPhoneNumber& number) const {
    if (Interface() != nullptr)
        Interface()->SetCachedCalledNumber(number);
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::SetCachedCallerId(const char* text) const {
    if (Interface() != nullptr)
        Interface()->SetCachedCallerId(text);
}

template <class Derived, class Body>
int32_t TPhoneLineHandle<Derived, Body>::GetPosition() const {
    // Answers kNoPosition, -1, on an empty handle.
    return Interface() != nullptr ? Interface()->GetPosition() : kNoPosition;
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::SetPosition(int32_t position) const {
    if (Interface() != nullptr)
        Interface()->SetPosition(position);
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsIncoming() const {
    // IsIncoming and IsOnHold default to false in the interface, so false comes both from an empty
    // handle and from a body that does not override them.
    return Interface() != nullptr && Interface()->IsIncoming();
}

template <class Derived, class Body>
void TPhoneLineHandle<Derived, Body>::ReservedOp(uint32_t value) const {
    // The value passes through unchanged; the interface's default ignores it.
    if (Interface() != nullptr)
        Interface()->ReservedOp(value);
}

template <class Derived, class Body>
bool TPhoneLineHandle<Derived, Body>::IsOnHold() const {
    return Interface() != nullptr && Interface()->IsOnHold();
}

template <class Derived, class Body>
CPhoneNumber TPhoneLineHandle<Derived, Body>::GetCallerNumber() const {
    // This goes through the plain-text constructor, so the caller id is reversed into stored form:
    // "5551234" becomes "4321555". An empty handle gives the empty number.
    return CPhoneNumber(GetCallerId());
}
