// CRudpReplyEndpoint: the receiving loop that routes replies to their waiting requests.
#include "objects/rudp/RudpReplyEndpoint.h"

#include "objects/rudp/RudpLog.h"
#include "objects/rudp/RudpPending.h"
#include "platform/Event.h"

#include <atomic>

namespace {

std::atomic<uint16_t> g_replyPort{0};

// After a failed wait on a socket that is still meant to run, before the next one.
constexpr uint32_t kRetryDelayMs = 100;
constexpr uint32_t kStackSize = 5000;

}  // namespace

uint16_t RudpGetReplyPort() { return g_replyPort.load(); }

CRudpReplyEndpoint::CRudpReplyEndpoint() : CAppThread(kStackSize, 0, "Replies", 0) {}

CRudpReplyEndpoint::~CRudpReplyEndpoint() { Stop(); }

bool CRudpReplyEndpoint::Start(uint16_t port) {
    const bool opened = port == 0 ? m_receiver.OpenOnAnyPort() : m_receiver.Open(true, nullptr, port);
    if (!opened) {
        RUDP_LOG(kRudpUnitCore, "ERROR: reply endpoint: cannot open port %u\n", port);
        return false;
    }
    m_nPort = m_receiver.GetLocalPort();
    CAppThread::Start();
    g_replyPort.store(m_nPort);
    return true;
}

void CRudpReplyEndpoint::Stop() {
    uint16_t own = m_nPort;
    g_replyPort.compare_exchange_strong(own, 0);
    CAppThread::Stop(0);
    m_receiver.Interrupt();
    Join();
    m_receiver.Close();
}

uint32_t CRudpReplyEndpoint::Run() {
    while (m_bRun) {
        RudpDatagram* unused = nullptr;
        // Nothing is ever delivered: the wait returns only when the socket fails or is stopped.
        if (m_receiver.WaitForMessage(&unused, -1) || !m_bRun)
            continue;
        RUDP_LOG(kRudpUnitCore, "ERROR: reply endpoint: wait failed (%u)\n", m_receiver.GetLastError());
        platform::Sleep(kRetryDelayMs);
    }
    return 0;
}

CRudpSocket::FilterVerdict CRudpReplyEndpoint::Receiver::Filter(RudpDatagram& datagram) {
    FilterVerdict verdict;
    if (datagram.GetProtocolVersion() != kRudpProtocolVersion)
        return verdict;
    // Only replies belong here; anything else that asks for an acknowledgement is refused.
    verdict.m_bAcknowledge = datagram.GetKind() != kRudpKindUnacknowledged;
    if (datagram.GetLevel() >= kRudpLevel && datagram.GetKind() == kRudpKindReply)
        verdict.m_bAccept = RudpRouteReply(datagram);
    return verdict;
}
