// The R/UDP wire and the in-memory datagram buffer.
#include "objects/rudp/RudpDatagram.h"

#include <algorithm>

#include "platform/SocketByteOrder.h"

using platform::LoadBig16;
using platform::LoadBig32;
using platform::StoreBig16;
using platform::StoreBig32;

// An acknowledgement uses the header's first eight offsets: level, verdict in the kind byte,
// record version, protocol version, and the big-endian transaction id in bytes 4 to 7.
void BuildRudpAck(uint8_t* ack, uint8_t level, bool accept, uint8_t recordVersion, uint32_t transactionId) {
    ack[rudp_offset::kLevel] = level;
    ack[rudp_offset::kKind] = accept ? kRudpAckAccepted : kRudpAckRefused;
    ack[rudp_offset::kRecordVersion] = recordVersion;
    ack[rudp_offset::kProtocolVersion] = kRudpProtocolVersion;
    StoreBig32(ack + rudp_offset::kTransactionId, transactionId);
}

// The trailing () zero-fills header and payload, so a header field never set reads 0.
RudpDatagram::RudpDatagram(uint32_t capacity)
    : m_pOwned(new uint8_t[kRudpHeaderSize + capacity]()), m_pBytes(m_pOwned.get()), m_nCapacity(capacity) {}

RudpDatagram::RudpDatagram(uint8_t* bytes, size_t length) {
    // A null or short buffer leaves m_pBytes null and the capacity 0. On a 64-bit build the
    // capacity is clamped to UINT32_MAX.
    if (bytes == nullptr || length < kRudpHeaderSize)
        return;
    m_pBytes = bytes;
    const size_t capacity = length - kRudpHeaderSize;
    m_nCapacity = static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX));
}

// With a capacity of 1000, a length of 1500 is stored as 1000.
void RudpDatagram::SetPayloadLength(uint32_t length) { m_nPayloadLength = std::min(length, m_nCapacity); }

// Multi-byte fields are kept big-endian at fixed offsets and converted on every get and set, so
// callers always see host order.
uint32_t RudpDatagram::GetTransactionId() const { return LoadBig32(m_pBytes + rudp_offset::kTransactionId); }

void RudpDatagram::SetTransactionId(uint32_t id) { StoreBig32(m_pBytes + rudp_offset::kTransactionId, id); }

uint16_t RudpDatagram::GetReplyPort() const { return LoadBig16(m_pBytes + rudp_offset::kReplyPort); }

void RudpDatagram::SetReplyPort(uint16_t port) { StoreBig16(m_pBytes + rudp_offset::kReplyPort, port); }

uint16_t RudpDatagram::GetSlotIndex() const { return LoadBig16(m_pBytes + rudp_offset::kSlotIndex); }

void RudpDatagram::SetSlotIndex(uint16_t index) { StoreBig16(m_pBytes + rudp_offset::kSlotIndex, index); }

uint32_t RudpDatagram::GetSlotCookie() const { return LoadBig32(m_pBytes + rudp_offset::kSlotCookie); }

void RudpDatagram::SetSlotCookie(uint32_t cookie) { StoreBig32(m_pBytes + rudp_offset::kSlotCookie, cookie); }
