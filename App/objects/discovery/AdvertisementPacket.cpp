// AdvertisementPacket: the wire form of a hub's advertisement and its validation.
#include "objects/discovery/AdvertisementPacket.h"

#include "platform/SocketByteOrder.h"

#include <cstring>

namespace {

constexpr char kMagic[AdvertisementPacket::kMagicSize + 1] = "ADV-1040";

constexpr size_t kAdvSeqOffset = 0;
constexpr size_t kVerSeqOffset = 4;
constexpr size_t kConstantOffset = 8;
constexpr size_t kHostIdOffset = 12;
constexpr size_t kIntervalOffset = 16;
constexpr size_t kServicePortOffset = 20;

// Adds the eight magic bytes modulo 256: the cast after each addition drops the carry. Serialize
// and IsSealed both use this function, so the sender and the receiver compute the check byte the
// same way.
uint8_t MagicSum(const AdvertisementPacket::Bytes& bytes) {
    uint8_t sum = 0;
    for (size_t i = 0; i < AdvertisementPacket::kMagicSize; ++i)
        sum = static_cast<uint8_t>(sum + bytes[AdvertisementPacket::kMagicOffset + i]);
    return sum;
}

// The magic is compared first, then the complement byte, then the sum. Because the magic must
// already match, the last comparison can only pass for one fixed check value.
bool IsSealed(const AdvertisementPacket::Bytes& bytes) {
    if (std::memcmp(bytes + AdvertisementPacket::kMagicOffset, kMagic, AdvertisementPacket::kMagicSize) != 0)
        return false;
    const uint8_t check = bytes[AdvertisementPacket::kCheckOffset];
    if (bytes[AdvertisementPacket::kCheckComplementOffset] != (check ^ AdvertisementPacket::kCheckMask))
        return false;
    return check == MagicSum(bytes);
}

}  // namespace

void AdvertisementPacket::Serialize(Bytes& bytes) const {
    // Zeroing the buffer first is what sends the reserved bytes at 10 and 11 as 0, since no store
    // below touches them.
    std::memset(bytes, 0, kSize);
    platform::StoreBig32(bytes + kAdvSeqOffset, m_nAdvSeq);
    platform::StoreBig32(bytes + kVerSeqOffset, m_nVerSeq);
    platform::StoreBig16(bytes + kConstantOffset, kConstant);
    platform::StoreBig32(bytes + kHostIdOffset, m_nHostId);
    platform::StoreBig32(bytes + kIntervalOffset, m_nInterval);
    platform::StoreBig16(bytes + kServicePortOffset, m_nServicePort);
    std::memcpy(bytes + kMagicOffset, kMagic, kMagicSize);
    // The magic has to be copied in before this line, because MagicSum reads it from the buffer.
    bytes[kCheckOffset] = MagicSum(bytes);
    bytes[kCheckComplementOffset] = static_cast<uint8_t>(bytes[kCheckOffset] ^ kCheckMask);
}

bool AdvertisementPacket::Parse(const Bytes& bytes) {
    // No field is assigned until the seal passes, which is why a refused packet leaves the fields
    // as they were.
    if (!IsSealed(bytes))
        return false;
    // The constant at offset 8 is never compared, so a sealed packet with any value there still
    // parses.
    m_nAdvSeq = platform::LoadBig32(bytes + kAdvSeqOffset);
    m_nVerSeq = platform::LoadBig32(bytes + kVerSeqOffset);
    m_nHostId = platform::LoadBig32(bytes + kHostIdOffset);
    m_nInterval = platform::LoadBig32(bytes + kIntervalOffset);
    m_nServicePort = platform::LoadBig16(bytes + kServicePortOffset);
    return true;
}
