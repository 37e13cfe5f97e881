// CProxyHelperDirDevice: making and dropping director-device proxies.
#include "objects/proxies/ProxyHelperDirDevice.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>

// Trace lines from this file are filed under the director-device helper's own module.
TRACE_MODULE_OF(trace_modules::kProxyHelperDirDevice);

namespace {

// Gives the shared create and destroy bodies this helper's name and module for their trace lines.
const ProxyHelperTrace kTrace{"CProxyHelperDirDevice", trace_modules::kProxyHelperDirDevice};

}  // namespace

void CProxyHelperDirDevice::Bind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Bind!\n"); }

void CProxyHelperDirDevice::Unbind(HNetObj) { TRACE_INFO("CProxyHelperDirDevice::Unbind!\n"); }

// The shared body gets the helper's own type, the type asked for and the factory from the
// constructor, which is null when none was given.
HNetObj CProxyHelperDirDevice::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_DIR_DEVICE, objectType, m_makeProxy);
}

void CProxyHelperDirDevice::Destroy(HNetObj object) { DestroyProxyOfType(kTrace, OT_DIR_DEVICE, std::move(object)); }
