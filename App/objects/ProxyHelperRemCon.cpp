// CProxyHelperRemCon: making and dropping remote-connection-manager proxies.
#include "objects/ProxyHelperRemCon.h"

#include "foundation/Trace.h"
#include "objects/ObjectType.h"

TRACE_MODULE(32, "ProxyHelperRemCon");

HNetObj CProxyHelperRemCon::Create(uint32_t objectType) {
    TRACE_ASSERT(objectType == OT_REMOTE_CONN_MANAGER);
    // With no proxy maker set, returns an empty handle.
    return m_makeProxy != nullptr ? m_makeProxy() : HNetObj();
}

void CProxyHelperRemCon::Destroy(HNetObj object) {
    // A failed assertion only writes a line, so Release still runs.
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_REMOTE_CONN_MANAGER);
    object.Release();
}
