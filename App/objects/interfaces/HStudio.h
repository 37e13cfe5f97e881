// HStudio: the handle on a studio of this hub.
#pragma once

#include "objects/directory/CheckedHandle.h"

class CStudio;

class HStudio : public TCheckedHandle<HStudio, CStudio> {
public:
    static constexpr const char kCheckedName[] = "CStudio";

    using TCheckedHandle::TCheckedHandle;
};
