// HPhoneLine: the handle on a phone line of this hub.
#pragma once

#include "objects/directory/CheckedHandle.h"

class CPhoneLine;

class HPhoneLine : public TCheckedHandle<HPhoneLine, CPhoneLine> {
public:
    static constexpr const char kCheckedName[] = "CPhoneLine";

    using TCheckedHandle::TCheckedHandle;
};
