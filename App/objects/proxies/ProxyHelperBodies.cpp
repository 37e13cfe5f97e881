// The Create and Destroy bodies shared by the proxy helpers.
#include "objects/proxies/ProxyHelperBodies.h"

#include "foundation/Trace.h"

namespace {

void TraceStep(const ProxyHelperTrace& trace, const char* step, uint32_t line) {
    // Checking the module first means a disabled module skips the header and the formatting.
    if (!TraceEnabled(trace.module.number))
        return;
    // The header names this file and the caller's line, not the helper's.
    TraceHeader(trace.module.number, __FILE__, line, false);
    TracePrintf("%s::%s!\n", trace.helper, step);
}

}  // namespace

HNetObj CreateProxyOfType(const ProxyHelperTrace& trace, uint32_t expectedType, uint32_t objectType,
                          ProxyFactory make) {
    TraceStep(trace, "Create", __LINE__);
    // The assertion only traces; a wrong type still yields a proxy when a factory is given.
    TRACE_ASSERT(objectType == expectedType);
    return make != nullptr ? make() : HNetObj();
}

void DestroyProxyOfType(const ProxyHelperTrace& trace, uint32_t expectedType, HNetObj object,
                        void (*release)(const HNetObj& object)) {
    TraceStep(trace, "Destroy", __LINE__);
    // The type is read only after the handle is checked as valid.
    TRACE_ASSERT(object.IsValid() && object.GetType() == expectedType);
    // A layer's own release function takes over when it is given; otherwise the handle releases
    // itself.
    if (release != nullptr)
        release(object);
    else
        object.Release();
}
