// HDirDeviceProxy: the handle on the proxy of a director device on another hub.
#pragma once

#include "objects/interfaces/DirDeviceHandle.h"

class CDirDeviceProxy;
class CMessage;

// Offers the director-device interface and Dispatch. The proxy body belongs to the director
// consoles layer, and Create comes with it.
class HDirDeviceProxy : public TDirDeviceHandle<HDirDeviceProxy, CDirDeviceProxy> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceProxy";

    using TDirDeviceHandle::TDirDeviceHandle;

    void Dispatch(CMessage& request) const {
        if (m_pBody != nullptr)
            m_pBody->Dispatch(request);
    }
};
