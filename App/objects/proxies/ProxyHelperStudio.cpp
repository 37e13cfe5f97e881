// CProxyHelperStudio: studio proxies and the binding of studios to the line manager.
#include "objects/proxies/ProxyHelperStudio.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/interfaces/HStudioBase.h"
#include "objects/proxies/HStudioProxy.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperStudio);

HNetObj CProxyHelperStudio::Create(uint32_t objectType) {
    TRACE_INFO("CProxyHelperStudio::Create!\n");
    TRACE_ASSERT(objectType == OT_STUDIO);
    HStudioProxy proxy;
    proxy.Create();
    return proxy;
}

void CProxyHelperStudio::Destroy(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Destroy!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    object.Release();
}

void CProxyHelperStudio::DoBind(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Bind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->BindStudio(HStudioBase(object));
}

void CProxyHelperStudio::DoUnbind(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Unbind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->UnbindStudio(HStudioBase(object));
}
