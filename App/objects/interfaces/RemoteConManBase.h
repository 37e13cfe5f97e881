// RemoteConManBase: the interface of a hub's remote connection manager, which hands out the
// channels of the audio links between hubs and connects endpoints for other hubs.
#pragma once

#include "objects/directory/NetObj.h"
#include "objects/interfaces/NodeAddress.h"
#include "objects/interfaces/Span.h"

#include <cstdint>

class RemoteConManBase : public CNetObj {
public:
    static constexpr const char* kClassName = "RemoteConManBase";

    RemoteConManBase() : CNetObj(OT_REMOTE_CONN_MANAGER) {}

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // A free channel of the link to the requester's hub; an empty span when there is none.
    virtual Span AllocSpan(uint32_t requester) = 0;
    // True when the two endpoints were connected.
    virtual bool ConnectByRef(NodeAddress a, NodeAddress b) = 0;
    virtual void DisconnectByRef(NodeAddress address) = 0;
    virtual void FreeSpan(NodeAddress address) = 0;
};
