// HStorageManagerBase: the handle on any storage manager, this hub's or the proxy of another hub's.
#pragma once

#include "objects/interfaces/StorageManagerHandle.h"

class HStorageManagerBase : public TStorageManagerHandle<HStorageManagerBase, CStorageManagerBase> {
public:
    static constexpr const char kCheckedName[] = "CStorageManagerBase";

    using TStorageManagerHandle::TStorageManagerHandle;
};
