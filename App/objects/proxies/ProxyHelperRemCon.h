// CProxyHelperRemCon: the proxy helper of remote connection managers (object type 8), which are
// published to other hubs. Binding does nothing.
//
// Threading: called by the directory from whatever thread changes it; touches nothing shared.
#pragma once

#include "objects/directory/ProxyFactory.h"
#include "objects/directory/ProxyHelper.h"

class CProxyHelperRemCon final : public CProxyHelper {
public:
    // The audio system hands over how its proxies are made; without it no proxy is made.
    explicit CProxyHelperRemCon(ProxyFactory makeProxy = nullptr) : m_makeProxy(makeProxy) {}
    virtual ~CProxyHelperRemCon() = default;

    void Bind(HNetObj) override {}
    void Unbind(HNetObj) override {}
    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return true; }

private:
    const ProxyFactory m_makeProxy;
};
