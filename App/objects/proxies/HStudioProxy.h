// HStudioProxy: the handle on the proxy of a studio on another hub.
#pragma once

#include "objects/interfaces/StudioHandle.h"
#include "objects/proxies/StudioProxy.h"

// Offers the studio interface but LMAudioClear and ChangeShow.
class HStudioProxy : public TStudioHandle<HStudioProxy, CStudioProxy> {
public:
    static constexpr const char kCheckedName[] = "CStudioProxy";

    using TStudioHandle::TStudioHandle;

    using TStudioHandle::LMRingLine;
    using TStudioHandle::LMDropLine;
    using TStudioHandle::LMAudioReady;
    using TStudioHandle::LMConnectLine;
    using TStudioHandle::LMUpdateLineState;
    using TStudioHandle::LMNotifyAvailableLineChange;
    using TStudioHandle::GetName;
    using TStudioHandle::GetPhoneNumberCount;
    using TStudioHandle::GetPhoneNumber;
    using TStudioHandle::GetDirectorCount;
    using TStudioHandle::GetDirectorName;
    using TStudioHandle::DirectorHasDevice;
    using TStudioHandle::IsDirectorProducer;
    using TStudioHandle::ClearCache;
    using TStudioHandle::Attach;
    using TStudioHandle::HasPassword;
    using TStudioHandle::CheckPassword;
    using TStudioHandle::IsActive;
    using TStudioHandle::GetHybridCount;

    // Releases the old body and holds a new proxy.
    void Create() { CreateBody<CStudioProxy>(); }
};
