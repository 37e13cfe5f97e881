// HLineManagerBase: the handle on any line manager, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/LineManagerHandle.h"

class HLineManagerBase : public TLineManagerHandle<HLineManagerBase, CLineManagerBase> {
public:
    static constexpr const char kCheckedName[] = "CLineManagerBase";

    using TLineManagerHandle::TLineManagerHandle;
};
