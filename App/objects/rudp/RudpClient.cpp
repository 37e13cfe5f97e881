// CRudpClient: the sending R/UDP endpoint.
#include "objects/rudp/RudpClient.h"

#include "objects/rudp/RudpHeardPeers.h"
#include "objects/rudp/RudpPending.h"
#include "objects/rudp/RudpReplySocket.h"
#include "platform/Clock.h"

namespace {

CInetAddr ToInetAddr(const CHostEndpoint& endpoint) { return CInetAddr(endpoint.GetAddress(), endpoint.GetPort()); }

// A one-way message has no reply port, slot or cookie. The send buffer is shared with Request,
// whose Exchange writes these fields into it, so they are zeroed here to keep an earlier request's
// values off the wire.
void ClearReplyFields(RudpDatagram& datagram) {
    datagram.SetReplyPort(0);
    datagram.SetSlotIndex(0);
    datagram.SetSlotCookie(0);
}

}  // namespace

CRudpClient::CRudpClient(const char* name, uint32_t defaultTimeoutMs)
    : CRudpSocket(name), m_nDefaultTimeoutMs(defaultTimeoutMs) {}

CRudpClient::~CRudpClient() = default;

CRudpSocket::FilterVerdict CRudpClient::Filter(RudpDatagram&) { return FilterVerdict{}; }

// The wire size is checked against the capacity before serialising, so Serialize never writes past
// the payload. tooLargeError lets each caller choose the code for an oversized record. The payload
// length and record version are set only once the serialised byte count equals the wire size.
uint32_t CRudpClient::Pack(const CTaggedRecord& record, uint32_t tooLargeError) {
    const size_t size = record.GetWireSize();
    if (size > m_pBuffer->GetCapacity())
        return tooLargeError;
    if (record.Serialize(m_pBuffer->GetPayload(), m_pBuffer->GetCapacity()) != size)
        return kRudpErrSerialize;
    m_pBuffer->SetPayloadLength(static_cast<uint32_t>(size));
    m_pBuffer->SetRecordVersion(static_cast<uint8_t>(CTaggedRecord::GetWireVersion()));
    return kRudpErrNone;
}

bool CRudpClient::SendMessage(const CHostEndpoint& destination, const CMessage* message, uint8_t mode) {
    if (message == nullptr)
        return Fail(kRudpErrNoData);
    // The mode is also the datagram kind given to SendTo: kModeUnacknowledged is kind 0 and
    // kModeAcknowledged is kind 'M'. Any other value except kModeByDeliveryFlag is refused.
    if (mode != kModeUnacknowledged && mode != kModeAcknowledged && mode != kModeByDeliveryFlag)
        return Fail(kRudpErrNoData);
    if (m_pBuffer == nullptr)
        return Fail(kRudpErrNoBuffer);
    if (const uint32_t error = Pack(*message, kRudpErrTooLarge); error != kRudpErrNone)
        return Fail(error);
    // 255 is not a kind SendTo is given, so it is turned into one of the two real kinds after
    // packing.
    if (mode == kModeByDeliveryFlag)
        mode = message->GetDeliveryFlag() != 0 ? kModeAcknowledged : kModeUnacknowledged;
    ClearReplyFields(*m_pBuffer);
    return SendTo(ToInetAddr(destination), m_pBuffer, mode, kRudpLevel);
}

bool CRudpClient::Request(const CHostEndpoint& destination, const CMessage* request, CMessage* reply,
                          uint8_t* notDelivered, uint32_t timeoutMs) {
    if (request == nullptr || reply == nullptr)
        return Fail(kRudpErrNoData);
    if (m_pBuffer == nullptr)
        return Fail(kRudpErrNoBuffer);
    if (const uint32_t error = Pack(*request, kRudpErrNoBuffer); error != kRudpErrNone)
        return Fail(error);
    CRudpReplySocket* replies = RudpThreadReplySocket();
    if (replies == nullptr)
        return Fail(kRudpErrNoReplyEndpoint);
    const uint16_t replyPort = replies->GetPort();
    // The reply buffer is made again whenever its capacity differs from the send buffer's, so a
    // reply as large as any request still fits. It is kept across requests, so it is allocated
    // once per capacity.
    if (!m_pReplyBuffer || m_pReplyBuffer->GetCapacity() != m_pBuffer->GetCapacity())
        m_pReplyBuffer = std::make_unique<RudpDatagram>(m_pBuffer->GetCapacity());

    // The hub asks only hosts it has heard of (learned, or being learned).
    RudpHeardPeers().Note(destination.GetAddress());
    // With no free pending slot the failure is only counted; no error code is set through Fail.
    CRudpPendingSlot* slot = RudpAllocPendingSlot();
    if (slot == nullptr) {
        m_stats.Count(RudpCounter::MessageExchange);
        return false;
    }
    // BeginExchange and EndExchange bracket every Exchange. The slot is freed after both, whether
    // or not a reply came. A timeoutMs of 0 selects the client's default.
    replies->BeginExchange();
    const bool answered = Exchange(ToInetAddr(destination), *slot, *replies, replyPort, notDelivered,
                                   timeoutMs != 0 ? timeoutMs : m_nDefaultTimeoutMs);
    replies->EndExchange();
    RudpFreePendingSlot(slot);
    return answered && TakeReply(reply);
}

bool CRudpClient::Exchange(const CInetAddr& to, CRudpPendingSlot& slot, CRudpReplySocket& replies, uint16_t replyPort,
                           uint8_t* notDelivered, uint32_t timeoutMs) {
    // Arming ties the slot to the reply buffer and the destination's address. A cookie of 0 is
    // treated as failure, so 0 is never sent as a cookie.
    const uint32_t cookie = slot.Arm(m_pReplyBuffer.get(), to.GetAddress());
    if (cookie == 0) {
        m_stats.Count(RudpCounter::GetTransactionId);
        return false;
    }
    // The replier answers to this port on the requesting host and echoes the slot index and cookie
    // (see SendResult), which is how the answer finds this slot.
    m_pBuffer->SetReplyPort(replyPort);
    m_pBuffer->SetSlotIndex(slot.GetIndex());
    m_pBuffer->SetSlotCookie(cookie);
    // Each try waits for the reply and reads the acknowledgement after it. An acknowledgement
    // found after a wait for the reply alone came early in it, and one that ended a wait came
    // at its end: the wait for the reply counts from there.
    uint32_t waitStart = 0;
    RudpDatagram& target = *m_pReplyBuffer;
    const ReplyWait replyWait{[&replies, &target, &waitStart](uint32_t ms, const InetSocket* wakeAlso) {
                                  waitStart = platform::GetTickCount();
                                  const bool replied = replies.AwaitReply(target, ms, wakeAlso);
                                  if (wakeAlso != nullptr)
                                      waitStart = platform::GetTickCount();
                                  return replied;
                              },
                              timeoutMs};
    // The request goes out as kind 'R'. replyWait lets SendWatching wait for the reply in
    // m_pReplyBuffer while it watches for the acknowledgement.
    const bool sent = SendWatching(to, m_pBuffer, kRudpKindRequest, kRudpLevel, m_pReplyBuffer.get(), &replyWait);
    // This reports only whether the request was acknowledged. It is written before the early
    // return, so the caller sees it on failure too.
    if (notDelivered != nullptr)
        *notDelivered = sent ? 0 : 1;
    if (!sent) {
        m_stats.Count(RudpCounter::RequestSend, to.GetAddress(), to.GetPort());
        return false;
    }
    // The last wait gets whatever is left of timeoutMs after the previous wait started. For
    // example, with 3000 ms and a wait that began 1200 ms ago, it waits 1800 ms more; once the
    // time is spent, it polls with 0.
    const uint32_t waited = platform::TickDiff(platform::GetTickCount(), waitStart);
    static_cast<void>(replies.AwaitReply(target, waited < timeoutMs ? timeoutMs - waited : 0));
    // The slot decides: a reply taken just now counts, and one still to come no longer matches.
    if (!slot.Wait(0)) {
        m_stats.Count(RudpCounter::ResultWait, to.GetAddress(), to.GetPort());
        return Fail(kRudpErrTimeout);
    }
    m_stats.Count(RudpCounter::ResultReceived);
    return true;
}

bool CRudpClient::TakeReply(CMessage* reply) {
    const RudpDatagram& answer = *m_pReplyBuffer;
    // A parse that consumes more or fewer bytes than the payload length is a parse error.
    if (reply->Parse(answer.GetPayload(), answer.GetPayloadLength()) != answer.GetPayloadLength())
        return Fail(kRudpErrParse);
    reply->SetReplyHeader(answer.GetSourceAddress(), answer.GetReplyPort(), answer.GetSlotIndex(),
                          answer.GetSlotCookie());
    return true;
}

bool CRudpClient::SendResult(const CMessage* reply) {
    if (reply == nullptr || m_pBuffer == nullptr)
        return false;
    if (Pack(*reply, kRudpErrTooLarge) != kRudpErrNone)
        return false;
    // The destination port and the reply-port header field both come from word1, the slot index
    // from word2 and the cookie from the dword of the reply's header.
    const CInetAddr to(reply->GetReplyAddress(), reply->GetReplyWord1());
    m_pBuffer->SetReplyPort(reply->GetReplyWord1());
    m_pBuffer->SetSlotIndex(reply->GetReplyWord2());
    m_pBuffer->SetSlotCookie(reply->GetReplyDword());
    // A header with no address or port cannot be answered. These early returns give false without
    // setting an error through Fail.
    if (to.GetAddress() == 0 || to.GetPort() == 0)
        return false;
    if (!SendTo(to, m_pBuffer, kRudpKindReply, kRudpLevel)) {
        m_stats.Count(RudpCounter::ResultSend, to.GetAddress(), to.GetPort());
        return false;
    }
    m_stats.Count(RudpCounter::ResultSent);
    return true;
}
