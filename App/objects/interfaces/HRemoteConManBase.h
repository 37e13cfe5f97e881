// HRemoteConManBase: the handle on any remote connection manager, this hub's or the proxy of
// another hub's.
#pragma once

#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/RemoteConManBase.h"

// The forwarders call the interface; on an empty handle they do nothing, AllocSpan answers an
// empty span and ConnectByRef false.
class HRemoteConManBase : public TCheckedHandle<HRemoteConManBase, RemoteConManBase> {
public:
    static constexpr const char kCheckedName[] = "RemoteConManBase";

    using TCheckedHandle::TCheckedHandle;

    Span AllocSpan(uint32_t requester) const {
        return m_pBody != nullptr ? GetTypedBody()->AllocSpan(requester) : Span();
    }
    bool ConnectByRef(NodeAddress a, NodeAddress b) const {
        return m_pBody != nullptr && GetTypedBody()->ConnectByRef(a, b);
    }
    void DisconnectByRef(NodeAddress address) const {
        if (m_pBody != nullptr)
            GetTypedBody()->DisconnectByRef(address);
    }
    void FreeSpan(NodeAddress address) const {
        if (m_pBody != nullptr)
            GetTypedBody()->FreeSpan(address);
    }
};
