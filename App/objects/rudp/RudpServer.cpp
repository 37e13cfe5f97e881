// CRudpServer: the receiving R/UDP endpoint of a service thread.
#include "objects/rudp/RudpServer.h"

#include "objects/rudp/RudpPending.h"
#include "objects/rudp/RudpReplySender.h"

CRudpServer::CRudpServer(const char* name) : CRudpSocket(name, RudpReads::InBatches) {}

CRudpServer::~CRudpServer() {
    // The route is reported as served no more while it is still attached, and only then detached.
    RudpServedNoMore(*m_pRoute);
    m_pRoute->Detach();
}

CRudpSocket::FilterVerdict CRudpServer::Filter(RudpDatagram& datagram) {
    FilterVerdict verdict;
    // Below kRudpLevel the datagram is acknowledged but neither accepted nor delivered; a foreign
    // protocol version gets no acknowledgement at all.
    if (datagram.GetLevel() < kRudpLevel) {
        verdict.m_bAcknowledge = true;
        return verdict;
    }
    if (datagram.GetProtocolVersion() != kRudpProtocolVersion)
        return verdict;
    // A reply that reaches a service endpoint goes to its waiting request and is acknowledged with
    // the routing's verdict; it is never handed to the service thread.
    if (datagram.GetKind() == kRudpKindReply) {
        verdict.m_bAcknowledge = true;
        verdict.m_bAccept = RudpRouteReply(datagram);
        return verdict;
    }
    verdict.m_bDeliver = true;
    verdict.m_bAcknowledge = datagram.GetKind() != kRudpKindUnacknowledged;
    verdict.m_bAccept = true;
    return verdict;
}

bool CRudpServer::WaitForMsg(CMessage* message, int32_t timeoutMs) {
    if (message == nullptr)
        return Fail(kRudpErrNoData);
    RudpDatagram* datagram = nullptr;
    if (!WaitForMessage(&datagram, timeoutMs))
        return false;
    if (datagram == nullptr)
        return Fail(kRudpErrNoBuffer);
    if (datagram->GetRecordVersion() != CTaggedRecord::GetWireVersion())
        return Fail(kRudpErrRecordVersion);
    // The whole payload must parse: a shorter parse fails instead of delivering a partial message.
    if (message->Parse(datagram->GetPayload(), datagram->GetPayloadLength()) != datagram->GetPayloadLength())
        return Fail(kRudpErrParse);
    // The reply header points back at the requester's address, reply port, slot and cookie; only a
    // request records this endpoint's route, which RudpSendReply falls back to.
    message->SetReplyHeader(datagram->GetSourceAddress(), datagram->GetReplyPort(), datagram->GetSlotIndex(),
                            datagram->GetSlotCookie());
    if (datagram->GetKind() == kRudpKindRequest)
        RudpServedBy(m_pRoute);
    message->SetKindByte(datagram->GetKind());
    message->SetDeliveryFlag(datagram->GetKind() != kRudpKindUnacknowledged ? 1 : 0);
    return true;
}

bool CRudpServer::TakeAcknowledgement(const CInetAddr& from, const uint8_t* ack) {
    // False when no sender is found or the sender rejects the bytes as not an acknowledgement.
    CRudpReplySender* sender = m_pReplySender != nullptr ? m_pReplySender : RudpGetReplySender();
    return sender != nullptr && sender->Acknowledge(from, ack);
}
