// HAppDirBase: the handle on any director, local or the proxy of another hub's.
#pragma once

#include "objects/CheckedHandle.h"

class CAppDirBase;

class HAppDirBase : public TCheckedHandle<HAppDirBase, CAppDirBase> {
public:
    static constexpr const char kCheckedName[] = "CAppDirBase";

    using TCheckedHandle::TCheckedHandle;
};
