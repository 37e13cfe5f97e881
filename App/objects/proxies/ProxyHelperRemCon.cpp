// CProxyHelperRemCon: making and dropping remote-connection-manager proxies.
#include "objects/proxies/ProxyHelperRemCon.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>

// Trace lines from this file are filed under the remote-connection helper's own module.
TRACE_MODULE_OF(trace_modules::kProxyHelperRemCon);

namespace {

const ProxyHelperTrace kTrace{"CProxyHelperRemCon", trace_modules::kProxyHelperRemCon};

}  // namespace

// The factory comes from the constructor and is passed on as is, null included, with the
// remote-connection-manager type to check against.
HNetObj CProxyHelperRemCon::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_REMOTE_CONN_MANAGER, objectType, m_makeProxy);
}

void CProxyHelperRemCon::Destroy(HNetObj object) {
    DestroyProxyOfType(kTrace, OT_REMOTE_CONN_MANAGER, std::move(object));
}
