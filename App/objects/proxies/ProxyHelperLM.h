// CProxyHelperLM: the proxy helper of line managers (object type 2), which are published. Every
// line manager registered (this hub's or a proxy) is bound to the hub's line manager group, and
// this hub's own line manager gets every studio the directory knows.
//
// Threading: see CProxyHelperBindDispatcher; DoBind and DoUnbind run on the application pump,
// the far ask on the bind retry's thread.
#pragma once

#include "objects/proxies/ProxyHelperBindDispatcher.h"

class CProxyHelperLM final : public CProxyHelperBindDispatcher {
public:
    CProxyHelperLM();
    virtual ~CProxyHelperLM() = default;

    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return true; }

    void DoBind(HNetObj object) override;
    void DoUnbind(HNetObj object) override;
    // Another hub's line manager joins the group once its hub has answered with its numbers.
    bool NeedsFarAnswer(const HNetObj& object) const override;
};
