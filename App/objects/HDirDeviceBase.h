// HDirDeviceBase: the handle on any director device, local or the proxy of another hub's.
#pragma once

#include "objects/CheckedHandle.h"

class CDirDeviceBase;

class HDirDeviceBase : public TCheckedHandle<HDirDeviceBase, CDirDeviceBase> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceBase";

    using TCheckedHandle::TCheckedHandle;
};
