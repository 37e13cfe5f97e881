// HAppDirBase: the handle on any director, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/AppDirHandle.h"

class HAppDirBase : public TAppDirHandle<HAppDirBase, CAppDirBase> {
public:
    static constexpr const char kCheckedName[] = "CAppDirBase";

    using TAppDirHandle::TAppDirHandle;

    using TAppDirHandle::DetachDirDevice;
    using TAppDirHandle::UpdateAll;
    using TAppDirHandle::LineButton;
    using TAppDirHandle::HoldButton;
    using TAppDirHandle::DropButton;
    using TAppDirHandle::DialKey;
    using TAppDirHandle::Handset;
    using TAppDirHandle::NextButton;
    using TAppDirHandle::SpeakerButton;
    using TAppDirHandle::BusyAllButton;
    using TAppDirHandle::RecordButton;
    using TAppDirHandle::DelayDumpButton;
    using TAppDirHandle::TransferButton;
    using TAppDirHandle::MuteButton;
    using TAppDirHandle::SetModeNegated;
    using TAppDirHandle::SetMode;
    using TAppDirHandle::Text;
};
