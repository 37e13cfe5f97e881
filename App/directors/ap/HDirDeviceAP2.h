// HDirDeviceAP2: the handle on a console session's director device.
#pragma once

#include "directors/ap/DirDeviceAP2.h"
#include "objects/interfaces/DirDeviceHandle.h"

class HDirDeviceAP2 : public TDirDeviceHandle<HDirDeviceAP2, CDirDeviceAP2> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceAP2";

    using TDirDeviceHandle::TDirDeviceHandle;

    // Releases the old device and makes a new one, not yet started; empty when it cannot be made.
    void Create() { CreateBody<CDirDeviceAP2>(); }
    void Start(CAPClientNotify* listener, int32_t cookie) const {
        if (GetTypedBody() != nullptr)
            GetTypedBody()->Start(listener, cookie);
    }
    CDirDeviceAP2* operator->() const { return GetTypedBody(); }
};
