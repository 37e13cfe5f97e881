// The installer's version block, which a version reader finds by scanning the
// file for its signature. Layout as in every program of the system: thirteen
// 32-bit little-endian words (signature 0xFEEF04BD, layout version
// 0x00010000, file version high and low word, product version high and low
// word, flags mask, flags, operating system, file type 1 for a program,
// subtype, date high and low word), then "Name\0Value\0" pairs ended by an
// empty name.
#include <cstdint>

namespace {

constexpr std::uint32_t Version(std::uint32_t high, std::uint32_t low) { return high << 16 | low; }

struct VersionBlock {
    std::uint32_t words[13];
    char strings[160];
};

#define RYQ_TEXT2(x) #x
#define RYQ_TEXT(x) RYQ_TEXT2(x)
#define RYQ_VERSION_TEXT        \
    RYQ_TEXT(RYQ_VERSION_MAJOR) \
    "." RYQ_TEXT(RYQ_VERSION_MINOR) "." RYQ_TEXT(RYQ_VERSION_PATCH) "." RYQ_TEXT(RYQ_VERSION_TWEAK)

}  // namespace

extern "C" [[gnu::used, gnu::visibility("default")]] const VersionBlock RyqVersionBlock = {
    {0xFEEF04BD, 0x00010000, Version(RYQ_VERSION_MAJOR, RYQ_VERSION_MINOR),
     Version(RYQ_VERSION_PATCH, RYQ_VERSION_TWEAK), Version(RYQ_VERSION_MAJOR, RYQ_VERSION_MINOR),
     Version(RYQ_VERSION_PATCH, RYQ_VERSION_TWEAK), 0x3F, 0, 0, 1, 0, 0, 0},
    "FileDescription\0Tovra Installer\0"
    "InternalName\0RYQ\0"
    "ProductName\0Tovra\0"
    "FileVersion\0" RYQ_VERSION_TEXT "\0",
};
