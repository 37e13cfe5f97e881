// HDirDeviceProxy: the handle on the proxy of a director device on another hub.
#pragma once

#include "objects/interfaces/DirDeviceHandle.h"

class CDirDeviceProxy;
class CMessage;

// Offers the director-device interface and Dispatch. The proxy body belongs to the director
// consoles layer, and Create comes with it.
class HDirDeviceProxy : public TDirDeviceHandle<HDirDeviceProxy, CDirDeviceProxy> {
public:
    static constexpr const char kCheckedName[] = "CDirDeviceProxy";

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

    void Dispatch(CMessage& request) const {
        if (m_pBody != nullptr)
            m_pBody->Dispatch(request);
    }
};
