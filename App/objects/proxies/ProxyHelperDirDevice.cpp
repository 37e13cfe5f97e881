// CProxyHelperDirDevice: making and dropping director-device proxies.
#include "objects/proxies/ProxyHelperDirDevice.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperDirDevice);

void CProxyHelperDirDevice::Bind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Bind!\n"); }

void CProxyHelperDirDevice::Unbind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Unbind!\n"); }

HNetObj CProxyHelperDirDevice::Create(uint32_t objectType) {
    TRACE_INFO("CProxyHelperDirDevice::Create!\n");
    TRACE_ASSERT(objectType == OT_DIR_DEVICE);
    return m_makeProxy != nullptr ? m_makeProxy() : HNetObj();
}

void CProxyHelperDirDevice::Destroy(HNetObj object) {
    TRACE_INFO("CProxyHelperDirDevice::Destroy!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_DIR_DEVICE);
    object.Release();
}
