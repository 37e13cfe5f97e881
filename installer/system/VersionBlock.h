// The fixed version block that our programs and libraries carry in their
// data: found by scanning the file for its signature 0xFEEF04BD (stored
// little-endian) followed by the layout version 0x00010000, then the file
// version as two 32-bit words (major << 16 | minor, build << 16 | revision).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ryq {

inline constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kVersionLayout = 0x00010000;

// The file version of the first version block in the file at nativePath, as
// one 64-bit value (major in the top 16 bits, revision in the lowest); none
// when the file cannot be read or carries no block.
std::optional<std::uint64_t> ReadFileVersion(const std::string& nativePath);

}  // namespace ryq
