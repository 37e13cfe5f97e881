// CRudpReplySocket: the reply endpoint of one requesting thread.
#include "objects/rudp/RudpReplySocket.h"

#include "foundation/TickTimer.h"
#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpPending.h"
#include "objects/rudp/RudpReplyWatch.h"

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
    if (!socket->Open()) {
        RUDP_LOG(kRudpUnitCore, "ERROR: reply socket: cannot open one for this thread\n");
        return nullptr;
    }
    t_replySocket = std::move(socket);
    return t_replySocket.get();
}

CRudpReplySocket::CRudpReplySocket(const char* name) : CRudpSocket(name) {}

CRudpReplySocket::~CRudpReplySocket() {
    if (m_bWatched)
        RudpWatchLeave(*this);
}

bool CRudpReplySocket::Open() {
    // A try's first wait for its reply waits in the receive.
    if (!OpenOnAnyPort() || !WaitInReceiveFor(kReplyFirstMs))
        return false;
    m_nPort = GetLocalPort();
    RudpWatchJoin(*this);
    m_bWatched = true;
    return true;
}

void CRudpReplySocket::BeginExchange() {
    std::lock_guard hold(m_readLock);
    m_bInExchange = true;
}

void CRudpReplySocket::EndExchange() {
    {
        std::lock_guard hold(m_readLock);
        m_bInExchange = false;
    }
    RudpWatchExchangeEnded();
}

void CRudpReplySocket::AnswerLate() {
    std::unique_lock hold(m_readLock, std::try_to_lock);
    if (!hold.owns_lock() || m_bInExchange)
        return;
    AnswerWaiting();
}

bool CRudpReplySocket::AwaitReply(const RudpDatagram& target, uint32_t ms, const InetSocket* wakeAlso) {
    m_pWakeAlso = wakeAlso;
    CTickTimer stopwatch;
    bool replied = target.IsReplied();
    for (uint32_t elapsed = 0; !replied && elapsed < ms; elapsed = stopwatch.Elapsed()) {
        RudpDatagram* routed = nullptr;
        // Returns when a reply was taken (perhaps another's, sent here by mistake), or the time is up.
        const auto left = static_cast<int32_t>(std::min<uint32_t>(ms - elapsed, INT32_MAX));
        const bool received = WaitForMessage(&routed, left);
        replied = target.IsReplied();
        if (!received && GetLastError() != kRudpErrTimeout)
            break;
    }
    m_pWakeAlso = nullptr;
    return replied;
}

CRudpSocket::FilterVerdict CRudpReplySocket::Filter(RudpDatagram& datagram) {
    FilterVerdict verdict;
    if (datagram.GetProtocolVersion() != kRudpProtocolVersion)
        return verdict;
    verdict.m_bAcknowledge = datagram.GetKind() != kRudpKindUnacknowledged;
    if (datagram.GetLevel() >= kRudpLevel && datagram.GetKind() == kRudpKindReply)
        verdict.m_bAccept = RudpRouteReply(datagram);
    verdict.m_bDeliver = verdict.m_bAccept;
    // The reply sender draws its ids at random: what keeps a reply from being taken twice is its
    // slot, not the duplicate filter.
    verdict.m_bFilterCopies = false;
    return verdict;
}
