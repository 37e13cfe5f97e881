// CRudpClient: the sending R/UDP endpoint: one-way messages, requests that
// wait for their reply, and replies to requests received elsewhere.
//
// A request arms a pending-reply slot (RudpPending.h) with the client's own
// reply buffer, separate from the buffer the request is sent (and perhaps sent
// again) from, names the requesting thread's reply socket (RudpReplySocket.h)
// as the reply port, and receives on that socket until the reply is copied in.
//
// Threading: a client is used by one thread at a time; the client pool hands
// it from caller to caller. A request blocks its caller until the reply or
// the time-out.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Message.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpSocket.h"

class CRudpPendingSlot;
class CRudpReplySocket;

class CRudpClient : public CRudpSocket {
public:
    // Send modes of SendMessage.
    static constexpr uint8_t kModeUnacknowledged = 0;
    static constexpr uint8_t kModeAcknowledged = kRudpKindMessage;
    // Acknowledged when the message's delivery flag is set.
    static constexpr uint8_t kModeByDeliveryFlag = 255;

    CRudpClient(const char* name, uint32_t defaultTimeoutMs);
    ~CRudpClient() override;

    // Sends the message one-way in the mode.
    [[nodiscard]] bool SendMessage(const CHostEndpoint& destination, const CMessage* message, uint8_t mode);
    // Sends the request (kind "R") and waits timeoutMs (0: the default) for
    // its reply, which is parsed into reply with the reply header of its
    // datagram. notDelivered, when given, is set to 1 when the request itself
    // was not acknowledged and to 0 when it was. The destination's address is
    // noted as heard (CRudpHeardPeers).
    [[nodiscard]] bool Request(const CHostEndpoint& destination, const CMessage* request, CMessage* reply,
                               uint8_t* notDelivered, uint32_t timeoutMs);
    // Sends the reply (kind "T") to the address and reply port in its reply
    // header, with the slot and cookie of the request it answers.
    [[nodiscard]] bool SendResult(const CMessage* reply);

    [[nodiscard]] uint32_t GetDefaultTimeout() const { return m_nDefaultTimeoutMs; }

protected:
    // A client delivers and acknowledges nothing.
    FilterVerdict Filter(RudpDatagram& datagram) override;

private:
    // Serialises the record into the buffer's payload; the error code or 0.
    [[nodiscard]] uint32_t Pack(const CTaggedRecord& record, uint32_t tooLargeError);
    // The steps of Request once the request is packed: arm the slot, send the request with the
    // reply port, slot and cookie, and wait for the reply; then parse the reply into its record.
    [[nodiscard]] bool Exchange(const CInetAddr& to, CRudpPendingSlot& slot, CRudpReplySocket& replies,
                                uint16_t replyPort, uint8_t* notDelivered, uint32_t timeoutMs);
    [[nodiscard]] bool TakeReply(CMessage* reply);

    uint32_t m_nDefaultTimeoutMs;
    std::unique_ptr<RudpDatagram> m_pReplyBuffer;
};
