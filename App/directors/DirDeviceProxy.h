// CDirDeviceProxy: a director device of another hub as a director of this hub drives it; each
// notification is one one-way request to that hub (4002 to 4021), the name and the route are
// asked for (4000, 4001). The name is asked for once and kept.
//
// Threading: any thread may use the proxy; the name and route are guarded by the proxy's lock,
// which is never held while a request is under way.
#pragma once

#include "HubAudio/Route64.h"
#include "foundation/CritSect.h"
#include "foundation/RefString.h"
#include "objects/directory/HNetObj.h"
#include "objects/interfaces/DirDeviceBase.h"

class CProxyRequest;

class CDirDeviceProxy : public CDirDeviceBase {
public:
    static constexpr const char* kClassName = "CDirDeviceProxy";

    CDirDeviceProxy() = default;

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CDirDeviceBase::IsKindOf(name);
    }

    // Requests go to the far device only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    // One one-way request of the notification's id; texts longer than a console's fields are cut
    // before they go.
    void Notify(const DeviceNotification& notification) override;
    // Asks the far device for its route; null when it does not answer. A route reference out of
    // range is refused with a trace and leaves the route as it was.
    Route64* GetRoute64() override;
    // Asked for while the kept name is empty; the empty text when the far device does not answer.
    CRefString GetName() override;

private:
    // Sends one-way and writes the error line when that fails.
    void SendOrReport(CProxyRequest& request);

    CCritSect m_lock;
    CRefString m_name;                      // guarded by m_lock
    Route64 m_route{EndpointMode::kPlain};  // its address guarded by m_lock
};

// Makes a new, unregistered device proxy for the proxy helper of director devices.
HNetObj MakeDirDeviceProxy();
