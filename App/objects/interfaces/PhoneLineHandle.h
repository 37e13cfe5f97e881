// TPhoneLineHandle: the handle pattern on phone lines, with the forwarders of the phone-line
// interface.
#pragma once

#include "foundation/List.h"
#include "foundation/RefString.h"
#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <cstdint>

class CPhoneLineBase;
class Route64;

// The forwarders call the body through the interface, so a handle works the same on a line of
// this hub and on a proxy. On an empty handle they do nothing and answer the neutral value:
// false, null, the empty text or number, an empty handle, and -1 for the position. Each handle
// class makes public the ones it offers. Their definitions are in PhoneLineForwarders.h,
// instantiated by each handle class's own source.
template <class Derived, class Body>
class TPhoneLineHandle : public TCheckedHandle<Derived, Body> {
public:
    using NumberPosition = TList<CPhoneNumber>::Position;
    static constexpr int32_t kNoPosition = -1;

    using TCheckedHandle<Derived, Body>::TCheckedHandle;

protected:
    Route64* GetRoute64() const;
    void SetRoute64Address(uint32_t host, int32_t device, int32_t channel, uint32_t pcm) const;
    void Drop() const;
    void DialKey(char key) const;
    CRefString GetCallerId() const;
    CPhoneNumber GetCalledNumber() const;
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition& position) const;
    const CPhoneNumber* GetNextPhoneNumber(NumberPosition& position) const;
    HLineManagerBase GetLineManager() const;
    void SetHotlineReserved(bool reserved) const;
    bool IsHotlineReserved() const;
    bool IsCalledNumber(const CPhoneNumber& number) const;
    bool IsIdle() const;
    bool IsInsideLine() const;
    bool InUse() const;
    void DisconnectAudio() const;
    void ClearCachedInfo() const;
    void SetCachedCalledNumber(const CPhoneNumber& number) const;
    void SetCachedCallerId(const char* text) const;
    int32_t GetPosition() const;
    void SetPosition(int32_t position) const;
    bool IsIncoming() const;
    void ReservedOp(uint32_t value) const;
    bool IsOnHold() const;
    // The caller id made into a phone number.
    CPhoneNumber GetCallerNumber() const;

private:
    CPhoneLineBase* Interface() const;
};
