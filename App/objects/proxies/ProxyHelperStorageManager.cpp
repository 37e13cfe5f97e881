// CProxyHelperStorageManager: making and dropping storage-manager proxies.
#include "objects/proxies/ProxyHelperStorageManager.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/proxies/HStorageManagerProxy.h"

TRACE_MODULE_OF(trace_modules::kProxyHelperStorageManager);

HNetObj CProxyHelperStorageManager::Create(uint32_t objectType) {
    TRACE_INFO("CProxyHelperStorageManager::Create!\n");
    TRACE_ASSERT(objectType == OT_STORAGE_MANAGER);
    HStorageManagerProxy proxy;
    proxy.Create();
    return proxy;
}

void CProxyHelperStorageManager::Destroy(HNetObj object) {
    TRACE_INFO("CProxyHelperStorageManager::Destroy!\n");
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STORAGE_MANAGER);
    object.Release();
}
