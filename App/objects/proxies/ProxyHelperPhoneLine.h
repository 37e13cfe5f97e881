// CProxyHelperPhoneLine: the proxy helper of phone lines (object type 4). Lines are published
// while this hub has a line manager, except its own inside lines. Every line registered (this
// hub's or a proxy) is bound to the hub's line manager; a line that goes is also dropped by every
// studio of this hub.
//
// Threading: see CProxyHelperBindDispatcher; IsPublished runs under the directory lock on any
// thread; DoBind and DoUnbind run on the application pump.
#pragma once

#include "objects/proxies/ProxyHelperBindDispatcher.h"

class CProxyHelperPhoneLine final : public CProxyHelperBindDispatcher {
public:
    virtual ~CProxyHelperPhoneLine() = default;

    // A new proxy, counted among the phone-line proxies created.
    HNetObj Create(uint32_t objectType) override;
    // Releases through a phone-line proxy handle, counted among the proxies released.
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj object) override;

    void DoBind(HNetObj object) override;
    void DoUnbind(HNetObj object) override;
};
