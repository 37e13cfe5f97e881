// The library's version block: what a version reader finds when it scans
// libquibb.so for the block's signature.
//
// Layout, thirteen 32-bit little-endian words and then the strings:
//   signature 0xFEEF04BD, layout version 0x00010000,
//   file version (high word: major << 16 | minor, low word: build << 16 | revision),
//   product version (the same two words), flags mask, flags, operating system,
//   file type (2: a library), subtype, date (two words, 0: none);
//   then "Name\0Value\0" pairs, ended by an empty name.
#include <cstdint>

namespace {

constexpr std::uint32_t Version(std::uint32_t high, std::uint32_t low) { return high << 16 | low; }

struct VersionBlock {
    std::uint32_t words[13];
    char strings[176];
};

}  // namespace

extern "C" [[gnu::used, gnu::visibility("default")]] const VersionBlock QuibbVersionBlock = {
    {0xFEEF04BD, 0x00010000, Version(1, 0), Version(3, 1), Version(1, 0), Version(4, 1), 0x3F, 0, 0, 2, 0, 0, 0},
    "FileDescription\0Tovra Hub Debug support\0"
    "InternalName\0QUIBB\0"
    "OriginalFilename\0QUIBB.dll\0"
    "ProductName\0Tovra\0"
    "FileVersion\0"
    "1.0.3.1\0"
    "ProductVersion\0"
    "1.0.4.1\0",
};
