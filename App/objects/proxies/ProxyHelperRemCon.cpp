// CProxyHelperRemCon: making and dropping remote-connection-manager proxies.
#include "objects/proxies/ProxyHelperRemCon.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperRemCon);

HNetObj CProxyHelperRemCon::Create(uint32_t objectType) {
    TRACE_ASSERT(objectType == OT_REMOTE_CONN_MANAGER);
    return m_makeProxy != nullptr ? m_makeProxy() : HNetObj();
}

void CProxyHelperRemCon::Destroy(HNetObj object) {
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_REMOTE_CONN_MANAGER);
    object.Release();
}
