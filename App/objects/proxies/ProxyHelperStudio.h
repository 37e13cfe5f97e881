// CProxyHelperStudio: the proxy helper of studios (object type 3), which are published. Every
// studio registered (this hub's or a proxy) is bound to the hub's line manager, when it has one.
//
// Threading: see CProxyHelperBindDispatcher; DoBind and DoUnbind run on the application pump,
// the far ask on the bind retry's thread.
#pragma once

#include "objects/proxies/ProxyHelperBindDispatcher.h"

class CProxyHelperStudio final : public CProxyHelperBindDispatcher {
public:
    CProxyHelperStudio();
    virtual ~CProxyHelperStudio() = default;

    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return true; }

    void DoBind(HNetObj object) override;
    void DoUnbind(HNetObj object) override;
    // Another hub's studio is bound once its hub has answered with its numbers.
    bool NeedsFarAnswer(const HNetObj& object) const override;
};
