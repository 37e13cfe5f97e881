// CProxyHelperDirDevice: making and dropping director-device proxies.
#include "objects/ProxyHelperDirDevice.h"

#include "foundation/Trace.h"
#include "objects/ObjectType.h"

TRACE_MODULE(29, "ProxyHelperDirDevice");

// Bind and Unbind only write a trace line.
void CProxyHelperDirDevice::Bind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Bind!\n"); }

void CProxyHelperDirDevice::Unbind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Unbind!\n"); }

HNetObj CProxyHelperDirDevice::Create(uint32_t objectType) {
    TRACE_INFO("CProxyHelperDirDevice::Create!\n");
    TRACE_ASSERT(objectType == OT_DIR_DEVICE);
    // With no proxy maker set, returns an empty handle.
    return m_makeProxy != nullptr ? m_makeProxy() : HNetObj();
}

void CProxyHelperDirDevice::Destroy(HNetObj object) {
    TRACE_INFO("CProxyHelperDirDevice::Destroy!\n");
    // A failed assertion only writes a line, so Release is still called.
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_DIR_DEVICE);
    object.Release();
}
