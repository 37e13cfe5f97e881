// CProxyHelperStudio: studio proxies and the binding of studios to the line manager.
#include "objects/ProxyHelperStudio.h"

#include "foundation/Trace.h"
#include "objects/CallHandlingLink.h"
#include "objects/HStudioBase.h"
#include "objects/HStudioProxy.h"
#include "objects/ObjectType.h"

TRACE_MODULE(34, "ProxyHelperStudio");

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
    // Bind is skipped silently when there is no application or it has no line manager.
    CCallHandlingAccess application;
    if (application && application->HasLineManager())
        application->BindStudio(HStudioBase(object));
}

void CProxyHelperStudio::DoUnbind(HNetObj object) {
    TRACE_INFO("CProxyHelperStudio::Unbind!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STUDIO);
    CCallHandlingAccess application;
    // Unbind follows the same conditions as DoBind, so studios bound only while a line manager
    // existed are the ones unbound.
    if (application && application->HasLineManager())
        application->UnbindStudio(HStudioBase(object));
}
