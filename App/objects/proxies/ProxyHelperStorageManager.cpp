// CProxyHelperStorageManager: making and dropping storage-manager proxies.
#include "objects/proxies/ProxyHelperStorageManager.h"

#include "foundation/Trace.h"
#include "objects/directory/ObjectType.h"
#include "objects/proxies/HStorageManagerProxy.h"
#include "objects/proxies/ProxyHelperBodies.h"

#include <utility>

// Trace lines from this file are filed under the storage-manager helper's own module.
TRACE_MODULE_OF(trace_modules::kProxyHelperStorageManager);

namespace {

const ProxyHelperTrace kTrace{"CProxyHelperStorageManager", trace_modules::kProxyHelperStorageManager};

}  // namespace

// Unlike the director-device and remote-connection helpers, this helper's factory is fixed: it is
// the storage-manager proxy handle's MakeProxy, not one handed over at construction.
HNetObj CProxyHelperStorageManager::Create(uint32_t objectType) {
    return CreateProxyOfType(kTrace, OT_STORAGE_MANAGER, objectType, &MakeProxy<HStorageManagerProxy>);
}

void CProxyHelperStorageManager::Destroy(HNetObj object) {
    DestroyProxyOfType(kTrace, OT_STORAGE_MANAGER, std::move(object));
}
