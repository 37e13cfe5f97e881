// The R/UDP wire: the 16-byte datagram header and the 8-byte acknowledgement
// (all numbers big-endian), and RudpDatagram, the in-memory form of one
// datagram: header and payload bytes with their capacity and length.
//
// Threading: a datagram buffer belongs to one endpoint and is used by its
// thread, except the replied flag, which the thread that routes a reply sets
// while the requester reads it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t kRudpHeaderSize = 16;
inline constexpr size_t kRudpAckSize = 8;

// The largest datagram, header included, that an endpoint sends or takes:
// the smaller socket buffer size, but never more than this, well below the
// largest UDP datagram, so that a record that fits is also carried.
inline constexpr size_t kRudpMaxDatagram = 16384;

inline constexpr uint8_t kRudpProtocolVersion = 7;
// The level of every datagram the hub sends; receivers refuse lower levels.
inline constexpr uint8_t kRudpLevel = 3;

// Datagram kinds (header byte 1). Any kind but 0 asks for an acknowledgement.
inline constexpr uint8_t kRudpKindUnacknowledged = 0;
inline constexpr uint8_t kRudpKindMessage = 'M';
inline constexpr uint8_t kRudpKindRequest = 'R';
inline constexpr uint8_t kRudpKindReply = 'T';

// Acknowledgement verdicts (acknowledgement byte 1).
inline constexpr uint8_t kRudpAckAccepted = 'A';
inline constexpr uint8_t kRudpAckRefused = 'N';

// Addresses from here up are multicast or broadcast: they are never
// acknowledged and never sent acknowledged datagrams.
inline constexpr uint32_t kRudpFirstGroupAddress = 0xE0000000;

// Offsets in the header and in an acknowledgement.
namespace rudp_offset {
inline constexpr size_t kLevel = 0;
inline constexpr size_t kKind = 1;  // the verdict in an acknowledgement
inline constexpr size_t kRecordVersion = 2;
inline constexpr size_t kProtocolVersion = 3;
inline constexpr size_t kTransactionId = 4;
inline constexpr size_t kReplyPort = 8;
inline constexpr size_t kSlotIndex = 10;
inline constexpr size_t kSlotCookie = 12;
}  // namespace rudp_offset

// Writes an acknowledgement of a datagram into kRudpAckSize bytes.
void BuildRudpAck(uint8_t* ack, uint8_t level, bool accept, uint8_t recordVersion, uint32_t transactionId);

class RudpDatagram {
public:
    // A buffer of its own for a payload of capacity bytes.
    explicit RudpDatagram(uint32_t capacity);
    // A buffer over caller bytes of the given total length, header included;
    // the caller keeps them. Fewer than kRudpHeaderSize bytes give a datagram
    // without bytes (HasBytes is false) that no endpoint uses.
    RudpDatagram(uint8_t* bytes, size_t length);
    RudpDatagram(const RudpDatagram&) = delete;
    RudpDatagram& operator=(const RudpDatagram&) = delete;

    [[nodiscard]] bool HasBytes() const { return m_pBytes != nullptr; }
    [[nodiscard]] uint32_t GetCapacity() const { return m_nCapacity; }
    [[nodiscard]] uint32_t GetPayloadLength() const { return m_nPayloadLength; }
    // The payload length; never more than the capacity.
    void SetPayloadLength(uint32_t length);
    // Header and payload.
    [[nodiscard]] size_t GetDatagramLength() const { return kRudpHeaderSize + m_nPayloadLength; }
    // Host order; set on receipt.
    [[nodiscard]] uint32_t GetSourceAddress() const { return m_nSourceAddress; }
    void SetSourceAddress(uint32_t address) { m_nSourceAddress = address; }
    // The UDP port the datagram came from (host order), set on receipt.
    [[nodiscard]] uint16_t GetSourcePort() const { return m_nSourcePort; }
    void SetSourcePort(uint16_t port) { m_nSourcePort = port; }

    [[nodiscard]] uint8_t* GetBytes() { return m_pBytes; }
    [[nodiscard]] const uint8_t* GetBytes() const { return m_pBytes; }
    [[nodiscard]] uint8_t* GetPayload() { return m_pBytes + kRudpHeaderSize; }
    [[nodiscard]] const uint8_t* GetPayload() const { return m_pBytes + kRudpHeaderSize; }

    // Set when a reply to the request sent from this datagram has been taken.
    [[nodiscard]] bool IsReplied() const { return m_bReplied.load(std::memory_order_acquire); }
    void SetReplied(bool replied) { m_bReplied.store(replied, std::memory_order_release); }

    // Header fields in host order.
    [[nodiscard]] uint8_t GetLevel() const { return m_pBytes[rudp_offset::kLevel]; }
    void SetLevel(uint8_t level) { m_pBytes[rudp_offset::kLevel] = level; }
    [[nodiscard]] uint8_t GetKind() const { return m_pBytes[rudp_offset::kKind]; }
    void SetKind(uint8_t kind) { m_pBytes[rudp_offset::kKind] = kind; }
    [[nodiscard]] uint8_t GetRecordVersion() const { return m_pBytes[rudp_offset::kRecordVersion]; }
    void SetRecordVersion(uint8_t version) { m_pBytes[rudp_offset::kRecordVersion] = version; }
    [[nodiscard]] uint8_t GetProtocolVersion() const { return m_pBytes[rudp_offset::kProtocolVersion]; }
    void SetProtocolVersion(uint8_t version) { m_pBytes[rudp_offset::kProtocolVersion] = version; }
    [[nodiscard]] uint32_t GetTransactionId() const;
    void SetTransactionId(uint32_t id);
    [[nodiscard]] uint16_t GetReplyPort() const;
    void SetReplyPort(uint16_t port);
    [[nodiscard]] uint16_t GetSlotIndex() const;
    void SetSlotIndex(uint16_t index);
    [[nodiscard]] uint32_t GetSlotCookie() const;
    void SetSlotCookie(uint32_t cookie);

private:
    std::unique_ptr<uint8_t[]> m_pOwned;
    uint8_t* m_pBytes = nullptr;
    uint32_t m_nCapacity = 0;
    uint32_t m_nPayloadLength = 0;
    uint32_t m_nSourceAddress = 0;
    uint16_t m_nSourcePort = 0;
    std::atomic<bool> m_bReplied{false};
};
