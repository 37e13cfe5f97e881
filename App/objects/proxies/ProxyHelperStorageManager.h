// CProxyHelperStorageManager: the proxy helper of storage managers (object type 7), which are
// published to other hubs. Binding does nothing.
//
// Threading: called by the directory from whatever thread changes it; touches nothing shared.
#pragma once

#include "objects/directory/ProxyHelper.h"

class CProxyHelperStorageManager final : public CProxyHelper {
public:
    virtual ~CProxyHelperStorageManager() = default;

    void Bind(HNetObj) override {}
    void Unbind(HNetObj) override {}
    HNetObj Create(uint32_t objectType) override;
    void Destroy(HNetObj object) override;
    bool IsPublished(HNetObj) override { return true; }
};
