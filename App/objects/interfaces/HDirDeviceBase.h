// HDirDeviceBase: the handle on any director device, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/DirDeviceHandle.h"

class HDirDeviceBase : public TDirDeviceHandle<HDirDeviceBase, CDirDeviceBase> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceBase";

    using TDirDeviceHandle::TDirDeviceHandle;
};
