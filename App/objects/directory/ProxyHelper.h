// CBindListener and CProxyHelper: what the object directory asks of each object type's agent,
// which makes the proxies of other hubs' objects and binds new objects to the hub's call handling.
//
// Threading: the directory calls these from whichever thread changes it, while it holds its
// exclusive lock; an implementation must not take the directory lock again (it may post work to
// a pump that takes it later).
#pragma once

#include "objects/directory/HNetObj.h"

#include <cstdint>

// Told of every registration (Bind) and removal (Unbind) of an object of its type.
class CBindListener {
public:
    virtual void Bind(HNetObj object) = 0;
    virtual void Unbind(HNetObj object) = 0;

protected:
    ~CBindListener() = default;
};

// One per remote object type. Its own type's listener as well.
class CProxyHelper : public CBindListener {
public:
    // A new proxy of the type, not yet registered; empty when none can be made.
    virtual HNetObj Create(uint32_t objectType) = 0;
    // Drops the proxy of an object whose hub has gone.
    virtual void Destroy(HNetObj object) = 0;
    // Whether objects of the type are published to other hubs; asked with an empty handle for
    // the type as a whole.
    virtual bool IsPublished(HNetObj object) = 0;

protected:
    ~CProxyHelper() = default;
};
