// HStorageManagerProxy: the handle on the proxy of another hub's storage manager.
#pragma once

#include "objects/interfaces/StorageManagerHandle.h"
#include "objects/proxies/StorageManagerProxy.h"

class HStorageManagerProxy : public TStorageManagerHandle<HStorageManagerProxy, CStorageManagerProxy> {
public:
    static constexpr const char kCheckedName[] = "CStorageManagerProxy";

    using TStorageManagerHandle::TStorageManagerHandle;

    // Releases the old body and holds a new proxy.
    void Create() { CreateBody<CStorageManagerProxy>(); }
};
