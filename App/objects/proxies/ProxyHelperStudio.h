// CProxyHelperStudio: the proxy helper of studios (object type 3), which are published. Every
// studio registered (this hub's or a proxy) is bound to the hub's line manager, when it has one,
// at once: the line manager asks another hub's studio for its numbers itself, off the pump, until
// they come back.
//
// Threading: see CProxyHelperBindDispatcher; DoBind and DoUnbind run on the application pump.
#pragma once

#include "objects/proxies/ProxyHelperBindDispatcher.h"

class CProxyHelperStudio final : public CProxyHelperBindDispatcher {
public:
    virtual ~CProxyHelperStudio() = default;

    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return true; }

    void DoBind(HNetObj object) override;
    void DoUnbind(HNetObj object) override;
};
