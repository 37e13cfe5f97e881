// CDirDeviceProxy: the device requests to another hub.
#include "directors/DirDeviceProxy.h"

#include "directors/DeviceNotifications.h"
#include "directors/DeviceRequests.h"
#include "foundation/Message.h"
#include "foundation/RecordTag.h"
#include "foundation/Trace.h"
#include "objects/directory/ProxyRequest.h"

TRACE_MODULE_OF(trace_modules::kDirDeviceProxy);

using device_fields::CutText;

// The proxy only sends requests to the far hub and never serves them, so any call here is traced
// and trips the assertion.
void CDirDeviceProxy::Dispatch(CMessage&) {
    TRACE_INFO("CDirDeviceProxy::Dispatch: Should never be called!\n");
    TRACE_ASSERT(false);
}

void CDirDeviceProxy::SendOrReport(CProxyRequest& request) {
    if (!request.Send(*this))
        TRACE_INFO("SendFailed!\n");
}

void CDirDeviceProxy::Notify(const DeviceNotification& notification) {
    // The request id is the request column of the notification kind's row. AddDeviceRequestFields
    // then copies the notification's fields into the request before it goes.
    CProxyRequest request(static_cast<uint32_t>(RowOf(notification.kind).request));
    AddDeviceRequestFields(notification, request);
    // This is one-way, so no reply is awaited. A failed send is only traced, and Notify's caller
    // never learns of it.
    SendOrReport(request);
}

CRefString CDirDeviceProxy::GetName() {
    {
        // The lock is scoped so that it is released before the Ask below; no lock is held during
        // the network round trip.
        CCritSectLock lock(&m_lock);
        if (!m_name.IsEmpty())
            return m_name;
    }
    CProxyRequest request(kDeviceGetName);
    CMessage reply(16, 16);
    // With no answer the kept name stays empty, so the next call asks the far device again.
    if (!request.Ask(*this, reply))
        return CRefString();
    const char* name = reply.GetString(MakeTag("NAME"));
    CCritSectLock lock(&m_lock);
    // The name is cut to kShowNameChars before it is kept, so every later call returns the
    // shortened name without asking.
    m_name = CutText(name, device_fields::kShowNameChars);
    return m_name;
}

Route64* CDirDeviceProxy::GetRoute64() {
    CProxyRequest request(kDeviceGetRoute64);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return nullptr;
    // The RRFT field holds the host id, device and channel at indexes 0, 1 and 2. A missing or
    // shorter field returns the route as it was, not null; null means only that no answer came.
    const uint32_t tag = MakeTag("RRFT");
    const uint32_t* reference = reply.GetDwordArray(tag);
    // The length of an array field counts its elements.
    if (reference == nullptr || reply.GetFieldLength(tag) < 3)
        return &m_route;
    // The dwords are read as signed so that they compare with the no-device and no-channel values
    // as int32.
    const int32_t device = static_cast<int32_t>(reference[1]);
    const int32_t channel = static_cast<int32_t>(reference[2]);
    // The far device has no audio endpoint.
    if (device == NodeAddress::kNoDevice && channel == NodeAddress::kNoChannel)
        return &m_route;
    NodeAddress address;
    // When Set refuses the reference, the route keeps the address it had before this call.
    if (!address.Set(HostId(reference[0]), device, channel)) {
        TRACE_ERROR("CDirDeviceProxy::GetRoute64: Route reference %d/%d refused!\n", device, channel);
        return &m_route;
    }
    // Only the write of the address is under the lock.
    CCritSectLock lock(&m_lock);
    m_route.SetNodeAddress(address);
    return &m_route;
}

HNetObj MakeDirDeviceProxy() {
    auto* proxy = new CDirDeviceProxy();
    HNetObj handle(static_cast<CNetObj*>(proxy));
    // The handle has taken its own reference, so this Release gives up the one made by new and
    // leaves the handle holding the proxy.
    proxy->Release();
    return handle;
}
