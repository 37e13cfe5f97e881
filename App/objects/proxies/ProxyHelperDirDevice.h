// CProxyHelperDirDevice: the proxy helper of director devices (object type 6). Devices are not
// published to other hubs; a proxy is made only for a device that a request or reply names.
// Binding only writes its trace line.
//
// Threading: called by the directory from whatever thread changes it; touches nothing shared.
#pragma once

#include "objects/directory/ProxyFactory.h"
#include "objects/directory/ProxyHelper.h"

class CProxyHelperDirDevice final : public CProxyHelper {
public:
    // The directors' layer hands over how its proxies are made; without it no proxy is made.
    explicit CProxyHelperDirDevice(ProxyFactory makeProxy = nullptr) : m_makeProxy(makeProxy) {}
    virtual ~CProxyHelperDirDevice() = default;

    void Bind(HNetObj object) override;
    void Unbind(HNetObj object) override;
    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return false; }

private:
    const ProxyFactory m_makeProxy;
};
