// HAppDirProxy: the handle on the proxy of a director on another hub.
#pragma once

#include "objects/interfaces/AppDirHandle.h"

class CAppDirProxy;
class CMessage;

// Offers the director interface and Dispatch. The proxy body belongs to the director
// consoles layer, and Create comes with it.
class HAppDirProxy : public TAppDirHandle<HAppDirProxy, CAppDirProxy> {
public:
    static constexpr const char kCheckedName[] = "CAppDirProxy";

    using TAppDirHandle::TAppDirHandle;

    void Dispatch(CMessage& request) const {
        if (m_pBody != nullptr)
            m_pBody->Dispatch(request);
    }
};
