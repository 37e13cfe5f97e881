// HPhoneLineBase: the handle on any phone line, local or the proxy of another hub's.
#pragma once

#include "objects/CheckedHandle.h"

class CPhoneLineBase;

class HPhoneLineBase : public TCheckedHandle<HPhoneLineBase, CPhoneLineBase> {
public:
    static constexpr const char kCheckedName[] = "CPhoneLineBase";

    using TCheckedHandle::TCheckedHandle;
};
