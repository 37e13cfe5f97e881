// Network byte order: conversions of whole values and big-endian loads and
// stores in byte buffers, for every wire the hub speaks.
#pragma once

#include <bit>
#include <cstdint>

namespace platform {

// On a little-endian host the two bytes swap, so 0x1234 becomes 0x3412; on a big-endian host the
// value already has network order and is returned as it is.
[[nodiscard]] constexpr uint16_t HostToNet16(uint16_t value) {
    if constexpr (std::endian::native == std::endian::big)
        return value;
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

[[nodiscard]] constexpr uint32_t HostToNet32(uint32_t value) {
    if constexpr (std::endian::native == std::endian::big)
        return value;
    // The four bytes reverse: 0x0A000001 becomes 0x0100000A, and each mask keeps one of the middle
    // bytes after its shift.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// A byte swap undoes itself, so the conversion back to host order is the same operation.
[[nodiscard]] constexpr uint16_t NetToHost16(uint16_t value) { return HostToNet16(value); }
[[nodiscard]] constexpr uint32_t NetToHost32(uint32_t value) { return HostToNet32(value); }

// The first byte is the high byte whatever the host's order: {0x12, 0x34} gives 0x1234.
[[nodiscard]] constexpr uint16_t LoadBig16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

[[nodiscard]] constexpr uint32_t LoadBig32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The high byte is written first, mirroring LoadBig16.
constexpr void StoreBig16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

constexpr void StoreBig32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

}  // namespace platform
