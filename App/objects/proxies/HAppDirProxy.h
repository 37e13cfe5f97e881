// HAppDirProxy: the handle on the proxy of a director on another hub.
#pragma once

#include "objects/interfaces/AppDirHandle.h"

class CAppDirProxy;
class CMessage;

// Offers the director interface and Dispatch. The proxy body belongs to the director
// consoles layer, and Create comes with it.
class HAppDirProxy : public TAppDirHandle<HAppDirProxy, CAppDirProxy> {
public:
    static constexpr const char kCheckedName[] = "CAppDirProxy";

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

    void Dispatch(CMessage& request) const {
        if (m_pBody != nullptr)
            m_pBody->Dispatch(request);
    }
};
