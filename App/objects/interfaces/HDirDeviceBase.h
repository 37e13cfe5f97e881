// HDirDeviceBase: the handle on any director device, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/DirDeviceHandle.h"

class HDirDeviceBase : public TDirDeviceHandle<HDirDeviceBase, CDirDeviceBase> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceBase";

    using TDirDeviceHandle::TDirDeviceHandle;

    using TDirDeviceHandle::SetMode;
    using TDirDeviceHandle::SetSpeaker;
    using TDirDeviceHandle::SetRecord;
    using TDirDeviceHandle::SetBusyAll;
    using TDirDeviceHandle::SetTransfer;
    using TDirDeviceHandle::SetMute;
    using TDirDeviceHandle::SetRingMute;
    using TDirDeviceHandle::SetDelayDump;
    using TDirDeviceHandle::SetHandset;
    using TDirDeviceHandle::SetFlag4011;
    using TDirDeviceHandle::LineState;
    using TDirDeviceHandle::SeizeLine;
    using TDirDeviceHandle::RingLine;
    using TDirDeviceHandle::DropLine;
    using TDirDeviceHandle::AnswerLine;
    using TDirDeviceHandle::SelectLine;
    using TDirDeviceHandle::DialKey;
    using TDirDeviceHandle::Notify4019;
    using TDirDeviceHandle::ShowChange;
    using TDirDeviceHandle::Text;
    using TDirDeviceHandle::GetRoute64;
    using TDirDeviceHandle::GetName;
};
