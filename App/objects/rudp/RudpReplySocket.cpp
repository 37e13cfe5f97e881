// CRudpReplySocket: the reply endpoint of one requesting thread.
#include "objects/rudp/RudpReplySocket.h"

#include "foundation/TickTimer.h"
#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpPending.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kNameSize = 32;

std::atomic<uint32_t> g_opened{0};
thread_local std::unique_ptr<CRudpReplySocket> t_replySocket;

}  // namespace

CRudpReplySocket* RudpThreadReplySocket() {
    if (t_replySocket)
        return t_replySocket.get();
    char name[kNameSize];
    std::snprintf(name, sizeof name, "Replies%u", g_opened.fetch_add(1) + 1);
    auto socket = std::make_unique<CRudpReplySocket>(name);
    if (!socket->OpenOnAnyPort()) {
        RUDP_LOG(kRudpUnitCore, "ERROR: reply socket: cannot open one for this thread\n");
        return nullptr;
    }
    t_replySocket = std::move(socket);
    return t_replySocket.get();
}

CRudpReplySocket::CRudpReplySocket(const char* name) : CRudpSocket(name) {}

bool CRudpReplySocket::AwaitReply(const RudpDatagram& target, uint32_t ms) {
    CTickTimer stopwatch;
    for (uint32_t elapsed = 0; !target.IsReplied(); elapsed = stopwatch.Elapsed()) {
        if (elapsed >= ms)
            return false;
        RudpDatagram* routed = nullptr;
        // Returns when a reply was taken (perhaps another's, sent here by mistake), or the time is up.
        const auto left = static_cast<int32_t>(std::min<uint32_t>(ms - elapsed, INT32_MAX));
        if (!WaitForMessage(&routed, left) && GetLastError() != kRudpErrTimeout)
            return target.IsReplied();
    }
    return true;
}

CRudpSocket::FilterVerdict CRudpReplySocket::Filter(RudpDatagram& datagram) {
    FilterVerdict verdict;
    if (datagram.GetProtocolVersion() != kRudpProtocolVersion)
        return verdict;
    verdict.m_bAcknowledge = datagram.GetKind() != kRudpKindUnacknowledged;
    if (datagram.GetLevel() >= kRudpLevel && datagram.GetKind() == kRudpKindReply)
        verdict.m_bAccept = RudpRouteReply(datagram);
    verdict.m_bDeliver = verdict.m_bAccept;
    return verdict;
}
