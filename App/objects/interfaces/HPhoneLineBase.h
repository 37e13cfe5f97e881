// HPhoneLineBase: the handle on any phone line, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/PhoneLineHandle.h"

class HPhoneLineBase : public TPhoneLineHandle<HPhoneLineBase, CPhoneLineBase> {
public:
    static constexpr const char kCheckedName[] = "CPhoneLineBase";

    using TPhoneLineHandle::TPhoneLineHandle;

    using TPhoneLineHandle::GetRoute64;
    using TPhoneLineHandle::SetRoute64Address;
    using TPhoneLineHandle::Drop;
    using TPhoneLineHandle::DialKey;
    using TPhoneLineHandle::GetCallerId;
    using TPhoneLineHandle::GetCalledNumber;
    using TPhoneLineHandle::GetNextPhoneNumber;
    using TPhoneLineHandle::GetLineManager;
    using TPhoneLineHandle::SetHotlineReserved;
    using TPhoneLineHandle::IsHotlineReserved;
    using TPhoneLineHandle::IsCalledNumber;
    using TPhoneLineHandle::IsIdle;
    using TPhoneLineHandle::IsInsideLine;
    using TPhoneLineHandle::InUse;
    using TPhoneLineHandle::DisconnectAudio;
    using TPhoneLineHandle::ClearCachedInfo;
    using TPhoneLineHandle::SetCachedCalledNumber;
    using TPhoneLineHandle::SetCachedCallerId;
    using TPhoneLineHandle::GetPosition;
    using TPhoneLineHandle::SetPosition;
    using TPhoneLineHandle::IsIncoming;
    using TPhoneLineHandle::ReservedOp;
    using TPhoneLineHandle::IsOnHold;
    using TPhoneLineHandle::GetCallerNumber;

    // On an empty handle, writes three error lines (the empty handle and the phone-line proxy
    // counters) before it answers null.
    const CPhoneNumber* GetFirstPhoneNumber(NumberPosition& position) const;
};
