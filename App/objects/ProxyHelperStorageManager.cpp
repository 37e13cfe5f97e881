// CProxyHelperStorageManager: making and dropping storage-manager proxies.
#include "objects/ProxyHelperStorageManager.h"

#include "foundation/Trace.h"
#include "objects/HStorageManagerProxy.h"
#include "objects/ObjectType.h"

TRACE_MODULE(33, "ProxyHelperStorageManager");

HNetObj CProxyHelperStorageManager::Create(uint32_t objectType) {
    TRACE_INFO("CProxyHelperStorageManager::Create!\n");
    TRACE_ASSERT(objectType == OT_STORAGE_MANAGER);
    // The new proxy handle is returned as an HNetObj.
    HStorageManagerProxy proxy;
    proxy.Create();
    return proxy;
}

void CProxyHelperStorageManager::Destroy(HNetObj object) {
    TRACE_INFO("CProxyHelperStorageManager::Destroy!\n");
    // A failed assertion does not stop the code, so Release is called even on a mismatched object.
    TRACE_ASSERT(object.IsValid() && object.GetType() == OT_STORAGE_MANAGER);
    object.Release();
}
