// CNetObj: the request and reply paths over R/UDP, through the directory and the client pool.
#include "objects/directory/NetObj.h"

#include "foundation/Message.h"
#include "foundation/OutsideInputLine.h"
#include "foundation/Trace.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/UnansweredHosts.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpHeardPeers.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/SvcClientMap.h"
#include "platform/Clock.h"

#include <optional>

TRACE_MODULE_OF(trace_modules::kNetObj);

namespace {

bool IsMostlyDead(uint32_t hostId) {
    CObjDirReadLock directory;
    return directory.IsValid() && directory->IsHostMostlyDead(hostId);
}

std::optional<CHostEndpoint> FindDestination(uint32_t hostId, uint32_t objectType) {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return std::nullopt;
    const CHostEndpoint* address = directory->GetAddress(hostId, objectType);
    if (address == nullptr)
        return std::nullopt;
    return *address;
}

void MarkMostlyDead(uint32_t hostId) {
    CObjDirWriteLock directory;
    if (directory.IsValid())
        directory->SetHostMostlyDead(hostId, true);
}

// Whether the object is one of another hub's that requests can reach.
bool IsFarObject(uint32_t hostId, int32_t index) {
    if (hostId == 0) {
        TRACE_ERROR("CNetObj::SendRequest: Can't send requests to local host!\n");
        TRACE_ASSERT(hostId != 0);
        return false;
    }
    if (index < 0) {
        TRACE_ERROR("CNetObj::SendRequest: Invalid object!  Can't send!\n");
        return false;
    }
    return true;
}

// The lines of a request that the host left unanswered, and its mark when it did not even
// acknowledge the request. Information while the host may only be stalled; an error, said once
// per host and then counted, once it has left every request unanswered for a while.
void TraceUnanswered(uint32_t hostId, bool oneWay, bool notDelivered) {
    const bool lasting = CUnansweredHosts::Instance().Unanswered(hostId, platform::MonotonicMs());
    if (lasting && oneWay)
        TRACE_ERROR_FROM(hostId, "NetObj: SendMsg failed!\n");
    else if (lasting)
        TRACE_ERROR_FROM(hostId, "NetObj: SendRequest failed!\n");
    else if (oneWay)
        TRACE_INFO_FROM(hostId, "NetObj: SendMsg failed!\n");
    else
        TRACE_INFO_FROM(hostId, "NetObj: SendRequest failed!\n");
    if (!notDelivered)
        return;
    if (lasting)
        TRACE_ERROR_FROM(hostId, "NetObj: Mark host %X as mostly dead!\n", hostId);
    else
        TRACE_INFO("NetObj: Mark host %X as mostly dead!\n", hostId);
    MarkMostlyDead(hostId);
}

}  // namespace

bool CNetObj::SendRequest(CMessage& request, CMessage* reply) {
    const uint32_t hostId = GetHostId();
    const int32_t index = GetIndex();
    if (!IsFarObject(hostId, index) || !CheckNoDirectoryLockHeld())
        return false;
    if (IsMostlyDead(hostId)) {
        TRACE_INFO("CNetObj::SendRequest: Host 0x%X is mostly dead (or so we think)! Don't send request!\n", hostId);
        return false;
    }
    const std::optional<CHostEndpoint> destination = FindDestination(hostId, m_nObjType);
    if (!destination) {
        TRACE_ERROR("CNetObj::SendRequest: Missing destination address!\n");
        return false;
    }
    const BorrowedSvcClient client(static_cast<int32_t>(m_nObjType));
    if (client.Get() == nullptr) {
        TRACE_ERROR("CNetObj::SendRequest: GetSvcClient(%d) failed!\n", m_nObjType);
        return false;
    }
    if (!request.SetInt(MakeTag("H_ID"), static_cast<int32_t>(::GetHostId())) ||
        !request.SetInt(MakeTag("OBJT"), static_cast<int32_t>(m_nObjType)) || !request.SetInt(MakeTag("INDX"), index))
        return false;
    TRACE_INFO("CNetObj::SendRequest: this=[%d,%d]\n", m_nObjType, index);
    uint8_t notDelivered = 0;
    const bool sent = reply != nullptr
                          ? client.Get()->Request(*destination, &request, reply, &notDelivered, 0)
                          : client.Get()->SendMessage(*destination, &request, CRudpClient::kModeByDeliveryFlag);
    if (sent)
        CUnansweredHosts::Instance().Answered(hostId);
    else
        TraceUnanswered(hostId, reply == nullptr, reply == nullptr || notDelivered != 0);
    return sent;
}

bool CNetObj::SendResult(CMessage& result) {
    TRACE_INFO("CNetObj::SendResult\n");
    // The reply leaves from the port its request came to, the only one the requester takes it
    // from, through the process's reply sender. True: it went out (or waits behind its
    // destination's window) with every try ahead of it; false: it was not sent at all. Its
    // acknowledgement is counted ("L2Res" sent, or "L2SdRes") but not waited for, since a
    // service thread never waits on its requester. The request passed the sender check: its
    // requester is a peer this hub has heard of.
    RudpHeardPeers().Note(result.GetReplyAddress());
    return RudpSendReply(result);
}
