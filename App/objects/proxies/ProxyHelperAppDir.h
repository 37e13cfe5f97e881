// CProxyHelperAppDir: the proxy helper of directors (object type 5). Directors are not published
// to other hubs; a proxy is made only for a director that a request or reply names. Binding does
// nothing.
//
// Threading: called by the directory from whatever thread changes it; touches nothing shared.
#pragma once

#include "objects/directory/ProxyFactory.h"
#include "objects/directory/ProxyHelper.h"

class CProxyHelperAppDir final : public CProxyHelper {
public:
    // The directors' layer hands over how its proxies are made; without it no proxy is made.
    explicit CProxyHelperAppDir(ProxyFactory makeProxy = nullptr) : m_makeProxy(makeProxy) {}
    virtual ~CProxyHelperAppDir() = default;

    void Bind(HNetObj) override {}
    void Unbind(HNetObj) override {}
    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return false; }

private:
    const ProxyFactory m_makeProxy;
};
