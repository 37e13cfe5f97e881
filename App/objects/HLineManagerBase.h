// HLineManagerBase: the handle on any line manager, local or the proxy of another hub's.
#pragma once

#include "objects/CheckedHandle.h"

class CLineManagerBase;

class HLineManagerBase : public TCheckedHandle<HLineManagerBase, CLineManagerBase> {
public:
    static constexpr const char kCheckedName[] = "CLineManagerBase";

    using TCheckedHandle::TCheckedHandle;
};
