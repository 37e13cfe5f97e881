// HAppDir: the handle on a director of this hub, with the director interface and, through the
// arrow, what the studio and the tests ask of it.
#pragma once

#include "directors/AppDir.h"
#include "objects/interfaces/AppDirHandle.h"

class HAppDir : public TAppDirHandle<HAppDir, CAppDir> {
public:
    static constexpr const char kCheckedName[] = "CAppDir";

    using TAppDirHandle::TAppDirHandle;

    CAppDir* operator->() const { return this->GetTypedBody(); }
};
