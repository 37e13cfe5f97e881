// HAppDirBase: the handle on any director, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/AppDirHandle.h"

class HAppDirBase : public TAppDirHandle<HAppDirBase, CAppDirBase> {
public:
    static constexpr const char kCheckedName[] = "CAppDirBase";

    using TAppDirHandle::TAppDirHandle;
};
