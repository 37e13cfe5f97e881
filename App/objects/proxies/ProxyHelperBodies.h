// The Create and Destroy bodies that every proxy helper shares: each checks the object type,
// writes the same trace lines ("<helper>::Create!", "<helper>::Destroy!") under the helper's own
// trace module, and makes or releases the proxy. Helpers whose proxy class is of this layer make
// it with MakeProxy; the others with the factory their layer handed over.
#pragma once

#include "foundation/TraceModules.h"
#include "objects/directory/HNetObj.h"
#include "objects/directory/ProxyFactory.h"

#include <cstdint>

// Who traces: the helper's class name and its trace module.
struct ProxyHelperTrace {
    const char* helper;
    TraceModuleId module;
};

// A new proxy from make (a factory may be null: no proxy); objectType must be expectedType.
[[nodiscard]] HNetObj CreateProxyOfType(const ProxyHelperTrace& trace, uint32_t expectedType, uint32_t objectType,
                                        ProxyFactory make);
// Releases the proxy through release (null: the plain handle's release); its type must be
// expectedType.
void DestroyProxyOfType(const ProxyHelperTrace& trace, uint32_t expectedType, HNetObj object,
                        void (*release)(const HNetObj& object) = nullptr);

// Makes a proxy through its typed handle, which creates its body.
template <class ProxyHandle>
HNetObj MakeProxy() {
    ProxyHandle proxy;
    proxy.Create();
    return proxy;
}
