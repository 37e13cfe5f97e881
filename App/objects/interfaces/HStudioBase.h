// HStudioBase: the handle on any studio, local or the proxy of another hub's.
#pragma once

#include "objects/interfaces/StudioHandle.h"

// A handle on a studio of this hub or a proxy of another hub's. It takes its constructors from
// TStudioHandle, and its using declarations put the listed TStudioHandle members in its public
// section, so callers can reach them through this handle.
class HStudioBase : public TStudioHandle<HStudioBase, CStudioBase> {
public:
    // This gives the class name of the body, the same as the other handles here, which give
    // CPhoneLineBase, RemoteConManBase and CStorageManagerBase.
    static constexpr const char kCheckedName[] = "CStudioBase";

    using TStudioHandle::TStudioHandle;

    using TStudioHandle::LMRingLine;
    using TStudioHandle::LMDropLine;
    using TStudioHandle::LMAudioReady;
    using TStudioHandle::LMAudioClear;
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
    using TStudioHandle::ChangeShow;
    using TStudioHandle::Attach;
    using TStudioHandle::HasPassword;
    using TStudioHandle::CheckPassword;
    using TStudioHandle::IsActive;
    using TStudioHandle::GetHybridCount;
};
