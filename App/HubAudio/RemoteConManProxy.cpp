// RemoteConManProxy: the span and connect requests to another hub's remote connection manager.
#include "HubAudio/RemoteConManProxy.h"

#include "HubAudio/RemoteConMan.h"
#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/directory/ProxyRequest.h"

TRACE_MODULE_OF(trace_modules::kRemoteConManProxy);

namespace {

// The address as the three words of a reference: host, device, channel.
void PutAddress(const NodeAddress& address, uint32_t* words) {
    words[0] = address.GetHost().GetValue();
    words[1] = static_cast<uint32_t>(address.GetDevice());
    words[2] = static_cast<uint32_t>(address.GetChannel());
}

}  // namespace

HNetObj MakeRemoteConManProxy() {
    auto* proxy = new RemoteConManProxy();
    HNetObj handle(proxy);
    proxy->Release();
    return handle;
}

void RemoteConManProxy::Dispatch(CMessage&) {
    TRACE_ERROR("RemoteConManProxy::Dispatch: Error: Should never get here!\n");
    TRACE_ASSERT(false);
}

Span RemoteConManProxy::AllocSpan(uint32_t requester) {
    CProxyRequest request(RemoteConMan::kRequestAllocSpan);
    request.AddInt("HSID", static_cast<int32_t>(requester));
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply)) {
        // A far hub that is slow for a moment (starting beside others on a busy machine, or
        // stalled) is no fault of its own: its caller asks again until the far hub answers or
        // dies, and says a failure that lasts.
        TRACE_INFO("RCM proxy: AllocSpan to %08x failed on SendRequest\n", GetHostId());
        Span unanswered;
        unanswered.m_bUnanswered = true;
        return unanswered;
    }
    const uint32_t* ends = reply.GetDwordArrayByTagString("ENDS");
    if (ends == nullptr || reply.GetFieldLength(MakeTag("ENDS")) < 4) {
        TRACE_ERROR("RCM proxy: AllocSpan to %08x failed on GetDwordArray()\n", GetHostId());
        return Span();
    }
    // The far manager's end is on its own host (this proxy's), the other on the requester's.
    Span span;
    if (!span.m_near.Set(HostId(GetHostId()), static_cast<int32_t>(ends[0]), static_cast<int32_t>(ends[1])) ||
        !span.m_far.Set(HostId(requester), static_cast<int32_t>(ends[2]), static_cast<int32_t>(ends[3])) ||
        span.m_near.GetChannel() != span.m_far.GetChannel())
        return Span();
    span.m_nReference = static_cast<uint32_t>(span.m_near.GetDevice()) * RemoteConMan::kChannelsPerDevice +
                        static_cast<uint32_t>(span.m_near.GetChannel()) + 1;
    return span;
}

bool RemoteConManProxy::ConnectByRef(NodeAddress a, NodeAddress b) {
    if (a.GetDevice() == NodeAddress::kNoDevice || b.GetDevice() == NodeAddress::kNoDevice) {
        TRACE_ERROR("RCM Proxy: Reference passed is out of bounds\n");
        return false;
    }
    uint32_t words[6];
    PutAddress(a, words);
    PutAddress(b, words + 3);
    CProxyRequest request(RemoteConMan::kRequestConnectByRef);
    request.AddDwords("RRFS", 6, words);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply)) {
        // Its caller asks again until the far hub answers or dies (a restarted hub may not know
        // this one yet), and says a failure that lasts.
        TRACE_INFO("RCM Proxy: ConnectByRef failed on SendRequest\n");
        return false;
    }
    const bool connected = reply.GetIntByTagString("RES_") > 0;
    TRACE_INFO("RCM Proxy: ConnectBy ref %s\n", connected ? "sucessful" : "failed");
    return connected;
}

void RemoteConManProxy::DisconnectByRef(NodeAddress address) {
    SendAddress(RemoteConMan::kRequestDisconnectByRef, address, "DisconnectByRef");
}

void RemoteConManProxy::FreeSpan(NodeAddress address) {
    SendAddress(RemoteConMan::kRequestFreeSpan, address, "FreeSpan");
}

void RemoteConManProxy::SendAddress(int32_t requestId, const NodeAddress& address, const char* name) {
    if (address.GetDevice() == NodeAddress::kNoDevice)
        return;
    uint32_t words[3];
    PutAddress(address, words);
    CProxyRequest request(static_cast<uint32_t>(requestId));
    request.AddDwords("RRFT", 3, words);
    if (!request.Send(*this))
        TRACE_ERROR("RCM Proxy: %s to %08x not sent\n", name, GetHostId());
}
