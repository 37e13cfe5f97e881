// HLineManagerProxy: the handle on the proxy of another hub's line manager.
#pragma once

#include "objects/interfaces/LineManagerHandle.h"

class CLineManagerProxy;

class HLineManagerProxy : public TLineManagerHandle<HLineManagerProxy, CLineManagerProxy> {
public:
    static constexpr const char kCheckedName[] = "CLineManagerProxy";

    using TLineManagerHandle::TLineManagerHandle;

    // Releases the old body and holds a new proxy.
    void Create();
};
