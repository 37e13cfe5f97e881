// HStudioBase: the handle on any studio, local or the proxy of another hub's.
#pragma once

#include "objects/CheckedHandle.h"

class CStudioBase;

class HStudioBase : public TCheckedHandle<HStudioBase, CStudioBase> {
public:
    static constexpr const char kCheckedName[] = "CStudioBase";

    using TCheckedHandle::TCheckedHandle;
};
