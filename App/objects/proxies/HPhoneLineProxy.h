// HPhoneLineProxy: the handle on the proxy of a phone line on another hub, which also counts the
// proxies it creates and the releases made through it.
#pragma once

#include "objects/interfaces/PhoneLineHandle.h"

class CPhoneLineProxy;
class CStudioBase;

class HPhoneLineProxy : public TPhoneLineHandle<HPhoneLineProxy, CPhoneLineProxy> {
public:
    static constexpr const char kCheckedName[] = "CPhoneLineProxy";

    using TPhoneLineHandle::TPhoneLineHandle;

    using TPhoneLineHandle::GetLineManager;
    using TPhoneLineHandle::SetPosition;
    using TPhoneLineHandle::GetRoute64;
    using TPhoneLineHandle::SetRoute64Address;
    using TPhoneLineHandle::Drop;
    using TPhoneLineHandle::DialKey;
    using TPhoneLineHandle::GetCallerId;
    using TPhoneLineHandle::GetCalledNumber;
    using TPhoneLineHandle::GetFirstPhoneNumber;
    using TPhoneLineHandle::GetNextPhoneNumber;
    using TPhoneLineHandle::SetHotlineReserved;
    using TPhoneLineHandle::IsHotlineReserved;
    using TPhoneLineHandle::IsCalledNumber;
    using TPhoneLineHandle::IsIdle;
    using TPhoneLineHandle::IsInsideLine;
    using TPhoneLineHandle::InUse;
    using TPhoneLineHandle::GetPosition;
    using TPhoneLineHandle::DisconnectAudio;

    // Tells the far line which studio owns it (one-way); nothing when empty.
    void SetStudio(CStudioBase* studio) const;

    // Releases the old body, holds a new proxy and counts the creation.
    void Create();
    // Drops the reference and empties the handle; counts every call, also on an empty handle.
    void Release();
};
