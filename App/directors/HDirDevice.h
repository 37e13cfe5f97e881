// HDirDevice: the handle on a director device of this hub, with its notifications and, through the
// arrow, its name, route and button upcalls.
#pragma once

#include "directors/DirDevice.h"
#include "objects/interfaces/DirDeviceHandle.h"

class HDirDevice : public TDirDeviceHandle<HDirDevice, CDirDevice> {
public:
    static constexpr const char kCheckedName[] = "CDirDevice";

    using TDirDeviceHandle::TDirDeviceHandle;

    CDirDevice* operator->() const { return this->GetTypedBody(); }
};
