// RemoteConManProxy: another hub's remote connection manager as this hub uses it, through
// requests 20000 to 20003; and the factory with which the proxy helper of object type 8 makes
// these proxies.
//
// Threading: a proxy may be used from any thread (the audio system thread, and the thread that
// asks far ends again); each call sends its own request and, where it waits, blocks the caller
// until the reply or the transport's time-out.
#pragma once

#include "objects/directory/HNetObj.h"
#include "objects/interfaces/RemoteConManBase.h"

class RemoteConManProxy final : public RemoteConManBase {
public:
    static constexpr const char* kClassName = "RemoteConManProxy";

    const char* GetClassName() const override { return kClassName; }
    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || RemoteConManBase::IsKindOf(name);
    }

    // Asks the far manager for a span on its link to `requester`; an empty span when the
    // request fails or the reply does not hold two whole ends, marked unanswered when no reply
    // came. An unanswered request is no error of its own: the caller asks again (CFarConnects),
    // which says a failure that lasts.
    Span AllocSpan(uint32_t requester) override;
    // False when the request fails or the far hub refused. An unanswered connect is no error of
    // its own: the caller asks it again (CFarConnects), which says a failure that lasts.
    bool ConnectByRef(NodeAddress a, NodeAddress b) override;
    // One-way; nothing is sent for an address without device.
    void DisconnectByRef(NodeAddress address) override;
    void FreeSpan(NodeAddress address) override;
    // Proxies receive no requests.
    void Dispatch(CMessage& request) override;

private:
    // Sends the one-way request that names one address ("RRFT"); `name` is the operation in the
    // trace line when it cannot be sent.
    void SendAddress(int32_t requestId, const NodeAddress& address, const char* name);
};

// Makes a new, unregistered proxy: the factory that start-up hands to CProxyHelperRemCon.
HNetObj MakeRemoteConManProxy();
