// AdvertisementPacket: the 32-byte datagram by which a hub tells the others on its network that it
// is alive, which configuration it has and where its configuration service listens.
//
// Layout (multi-byte numbers big-endian): AdvSeq u32 at 0, VerSeq u32 at 4, the constant 65000 u16
// at 8, two reserved bytes at 10 (sent as 0, never read), host id u32 at 12, interval u32 at 16,
// configuration-service port u16 at 20, the magic "ADV-1040" at 22, their 8-bit sum at 30 and
// that sum XOR 0xA5 at 31.
//
// A value type; each thread keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>

class AdvertisementPacket {
public:
    static constexpr size_t kSize = 32;
    static constexpr uint16_t kConstant = 65000;
    static constexpr uint8_t kCheckMask = 0xA5;
    static constexpr size_t kMagicOffset = 22;
    static constexpr size_t kMagicSize = 8;
    static constexpr size_t kCheckOffset = 30;
    static constexpr size_t kCheckComplementOffset = 31;

    using Bytes = uint8_t[kSize];

    // Writes the 32 bytes to send: the fields in network order, the constant, the magic and its
    // two check bytes.
    void Serialize(Bytes& bytes) const;
    // Reads the fields of 32 received bytes. False, with the fields unchanged, when the magic or
    // either check byte is wrong. The constant and the reserved bytes are not looked at.
    [[nodiscard]] bool Parse(const Bytes& bytes);

    // The sender's advertisement sequence: 1 after start, never 0.
    uint32_t m_nAdvSeq = 0;
    // The sender's configuration number.
    uint32_t m_nVerSeq = 0;
    uint32_t m_nHostId = 0;
    // The sender's advertisement interval in milliseconds.
    uint32_t m_nInterval = 0;
    // The UDP port of the sender's configuration service.
    uint16_t m_nServicePort = 0;
};

// The sequence number after `sequence`, skipping 0.
[[nodiscard]] constexpr uint32_t NextAdvertisementSequence(uint32_t sequence) {
    const uint32_t next = sequence + 1;
    return next == 0 ? 1 : next;
}
