// CPhoneLineBase: the interface of a phone line, local or the proxy of another hub's.
#pragma once

#include "foundation/List.h"
#include "foundation/RefString.h"
#include "objects/directory/NetObj.h"
#include "objects/interfaces/HLineManagerBase.h"
#include "objects/interfaces/PhoneNumber.h"

#include <cstdint>

class Route64;

class CPhoneLineBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CPhoneLineBase";
    using NumberPosition = TList<CPhoneNumber>::Position;

    CPhoneLineBase() : CNetObj(OT_PHONE_LINE) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // The line's audio endpoint, or null when it has none.
    virtual Route64* GetRoute64() = 0;
    virtual void SetRoute64Address(uint32_t /*host*/, int32_t /*device*/, int32_t /*channel*/, uint32_t /*pcm*/) {}
    virtual void Drop() = 0;
    virtual void DialKey(char key) = 0;
    virtual CRefString GetCallerId() = 0;
    virtual CPhoneNumber GetCalledNumber() = 0;
    // The first and next directory numbers of the line, null at the end.
    virtual const CPhoneNumber* GetFirstPhoneNumber(NumberPosition& position) = 0;
    virtual const CPhoneNumber* GetNextPhoneNumber(NumberPosition& position) = 0;
    virtual HLineManagerBase GetLineManager() = 0;
    virtual void SetHotlineReserved(bool reserved) = 0;
    virtual bool IsHotlineReserved() = 0;
    virtual bool IsCalledNumber(const CPhoneNumber& number) = 0;
    virtual bool IsIdle() = 0;
    virtual bool IsInsideLine() = 0;
    virtual bool InUse() = 0;
    virtual void DisconnectAudio() {}
    virtual void ClearCachedInfo() {}
    virtual void SetCachedCalledNumber(const CPhoneNumber& /*number*/) {}
    virtual void SetCachedCallerId(const char* /*text*/) {}
    virtual int32_t GetPosition() = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual bool IsIncoming() { return false; }
    virtual void ReservedOp(uint32_t /*value*/) {}
    virtual bool IsOnHold() { return false; }
};
