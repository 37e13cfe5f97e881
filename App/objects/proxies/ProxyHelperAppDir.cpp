// CProxyHelperAppDir: making and dropping director proxies.
#include "objects/proxies/ProxyHelperAppDir.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>

TRACE_MODULE_OF(trace_modules::kProxyHelperAppDir);

namespace {

// This is passed to the shared bodies, so their trace lines read "CProxyHelperAppDir::Create!"
// under this helper's module.
const ProxyHelperTrace kTrace{"CProxyHelperAppDir", trace_modules::kProxyHelperAppDir};

}  // namespace

HNetObj CProxyHelperAppDir::Create(uint32_t objectType) {
    // Without a factory this gives an empty handle. Any other type only trips the assertion.
    return CreateProxyOfType(kTrace, OT_DIRECTOR, objectType, m_makeProxy);
}

// No release function is given, so the handle's own Release frees the proxy.
void CProxyHelperAppDir::Destroy(HNetObj object) { DestroyProxyOfType(kTrace, OT_DIRECTOR, std::move(object)); }
