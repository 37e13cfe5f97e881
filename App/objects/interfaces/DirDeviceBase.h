// CDirDeviceBase: the interface of a director device (a console, a simulator, or the proxy of
// another hub's device).
#pragma once

#include "foundation/RefString.h"
#include "objects/directory/NetObj.h"
#include "objects/interfaces/DeviceNotification.h"

#include <cstdint>

class Route64;

class CDirDeviceBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CDirDeviceBase";

    CDirDeviceBase() : CNetObj(OT_DIR_DEVICE) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // Shows what the director tells; the kinds a device has no use for it drops.
    virtual void Notify(const DeviceNotification& notification) = 0;
    // The device's audio endpoint, or null when it has none.
    virtual Route64* GetRoute64() = 0;
    // A copy of the device's name, since a proxy answers it from a cache.
    virtual CRefString GetName() = 0;
};
