// CProxyHelperAppDir: making and dropping director proxies.
#include "objects/proxies/ProxyHelperAppDir.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperAppDir);

HNetObj CProxyHelperAppDir::Create(uint32_t objectType) {
    TRACE_ASSERT(objectType == OT_DIRECTOR);
    return m_makeProxy != nullptr ? m_makeProxy() : HNetObj();
}

void CProxyHelperAppDir::Destroy(HNetObj object) {
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_DIRECTOR);
    object.Release();
}
