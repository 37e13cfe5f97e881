// CProxyHelperStudio: studio proxies and the binding of studios to the line manager.
#include "objects/proxies/ProxyHelperStudio.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/proxies/HStudioProxy.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>

// Trace lines from this file are filed under the studio helper's own module.
TRACE_MODULE_OF(trace_modules::kProxyHelperStudio);

namespace {

const ProxyHelperTrace kTrace{"CProxyHelperStudio", trace_modules::kProxyHelperStudio};

}  // namespace

// The factory is fixed to the studio proxy handle's MakeProxy, and the studio type is passed as
// the type to check against.
HNetObj CProxyHelperStudio::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_STUDIO, objectType, &MakeProxy<HStudioProxy>);
}

void CProxyHelperStudio::Destroy(HNetObj object) { DestroyProxyOfType(kTrace, OT_STUDIO, std::move(object)); }

void CProxyHelperStudio::DoBind(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Bind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    // Without an application or a line manager, the studio is left unbound here and nothing else
    // is done.
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->BindStudio(HStudioBase(object));
}

// Unbinding uses the same guard as binding, so a studio bound while the line manager existed is
// not unbound here if the manager has gone by then.
void CProxyHelperStudio::DoUnbind(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Unbind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->UnbindStudio(HStudioBase(object));
}
