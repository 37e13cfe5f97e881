// The archive's byte layout: trailer and entry coding, entry path rules, times.
#include "updateserver/archive/ArchiveFormat.h"

#include <zlib.h>

namespace archive {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;
// FILETIME counts 100 ns ticks, which gives 10^7 a second.
constexpr uint64_t kTicksPerSecond = 10000000;

// Bytes that are refused inside a path component: control bytes below 0x20 (NUL included), DEL,
// '/' and ':'. The backslash is the separator, so the caller handles it.
bool IsForbiddenByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '/' || byte == ':'; }

}  // namespace

uint16_t ReadLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t ReadLittle32(const uint8_t* bytes) {
    // Each byte is widened to 32 bits before it is shifted, so that a shift by 24 never goes into
    // an int's sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t ReadLittle64(const uint8_t* bytes) {
    // The low word comes first, at bytes, and the high word at bytes + 4.
    return static_cast<uint64_t>(ReadLittle32(bytes)) | static_cast<uint64_t>(ReadLittle32(bytes + 4)) << 32;
}

void WriteLittle16(uint16_t value, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void WriteLittle32(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteLittle64(uint64_t value, uint8_t* bytes) {
    WriteLittle32(static_cast<uint32_t>(value), bytes);
    WriteLittle32(static_cast<uint32_t>(value >> 32), bytes + 4);
}

// Decode checks nothing; IsValid checks the tag and the checksum.
ArchiveTrailer ArchiveTrailer::Decode(const uint8_t* bytes) {
    ArchiveTrailer trailer;
    trailer.tag = ReadLittle32(bytes);
    trailer.directoryOffset = ReadLittle32(bytes + 4);
    trailer.entryCount = ReadLittle32(bytes + 8);
    trailer.checksum = ReadLittle32(bytes + 12);
    return trailer;
}

void ArchiveTrailer::Encode(uint32_t directoryOffset, uint32_t entryCount, uint8_t* bytes) {
    WriteLittle32(kTrailerTag, bytes);
    WriteLittle32(directoryOffset, bytes + 4);
    WriteLittle32(entryCount, bytes + 8);
    // The checksum covers the 12 bytes written just above, so it must be written after them. It
    // starts from 1, zlib's Adler-32 start value.
    WriteLittle32(static_cast<uint32_t>(adler32(1, bytes, 12)), bytes + 12);
}

bool ArchiveTrailer::IsValid(const uint8_t* bytes) {
    const ArchiveTrailer trailer = Decode(bytes);
    return trailer.tag == kTrailerTag && trailer.checksum == static_cast<uint32_t>(adler32(1, bytes, 12));
}

// Three 8-byte times come at offsets 0, 8 and 16, then four 32-bit fields at 24, 28, 32 and 36,
// which is kEntryFixedSize (40) bytes.
void DecodeEntryFixed(const uint8_t* bytes, EntryFixed& entry) {
    entry.creationTime = ReadLittle64(bytes);
    entry.lastAccessTime = ReadLittle64(bytes + 8);
    entry.lastWriteTime = ReadLittle64(bytes + 16);
    entry.attributes = ReadLittle32(bytes + 24);
    entry.size = ReadLittle32(bytes + 28);
    entry.storedSize = ReadLittle32(bytes + 32);
    entry.dataOffset = ReadLittle32(bytes + 36);
}

void EncodeEntryFixed(const EntryFixed& entry, uint8_t* bytes) {
    WriteLittle64(entry.creationTime, bytes);
    WriteLittle64(entry.lastAccessTime, bytes + 8);
    WriteLittle64(entry.lastWriteTime, bytes + 16);
    WriteLittle32(entry.attributes, bytes + 24);
    WriteLittle32(entry.size, bytes + 28);
    WriteLittle32(entry.storedSize, bytes + 32);
    WriteLittle32(entry.dataOffset, bytes + 36);
}

// A leading '\' is stripped once, and then each component is checked in turn. For example,
// "\a\..\b" is refused at "..", and "a\\b", "a\" and a lone "\" are each refused with an empty
// component. The first fault found is the one returned.
std::optional<std::string> CheckEntryPath(std::string_view path) {
    if (path.empty())
        return "empty name";
    // The limit counts the leading '\' as well.
    if (path.size() > kMaxNameLength)
        return "name longer than 259 bytes";
    std::string_view rest = path.front() == '\\' ? path.substr(1) : path;
    for (;;) {
        const size_t separator = rest.find('\\');
        const std::string_view component = rest.substr(0, separator);
        if (component.empty())
            return "empty path component";
        if (component == "." || component == "..")
            return "path component \"" + std::string(component) + "\"";
        for (const char c : component) {
            if (IsForbiddenByte(static_cast<unsigned char>(c)))
                return c == ':' ? "drive or stream name" : "forbidden character in name";
        }
        if (separator == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(separator + 1);
    }
}

// For example, seconds 0 with 150 ns gives 11644473600 * 10^7 + 1. The nanoseconds are cut to
// whole ticks, and anything before 1601 gives 0.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    if (seconds < -kEpochDifference)
        return 0;
    return static_cast<uint64_t>(seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100;
}

void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds) {
    // For example, fileTime 0 gives seconds -11644473600 and 0 ns. Because of FileTimeFromUnix's
    // clamp, times before 1601 come back as 1601-01-01.
    seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference;
    nanoseconds = static_cast<uint32_t>(fileTime % kTicksPerSecond) * 100;
}

}  // namespace archive
