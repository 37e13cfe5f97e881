// The byte layout of an appended archive: the 16-byte trailer at the very end
// of the file, the directory entries it points at, and the rules an entry path
// must follow. Both the reader and the packing tool use these definitions, so
// the format is written down in one place.
//
// Layout (all integers little-endian, offsets absolute in the file):
//   program image | data streams | directory | trailer
// Trailer: tag 201, directory offset, entry count, Adler-32 of bytes 0-11.
// Directory entry: u16 name length (at most 259), the name ('\' separates
// components, a leading '\' means the root), then 40 fixed bytes: creation,
// last-access and last-write times (FILETIME), attributes (bit 0x800 marks a
// zlib stream), size, stored size and data offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive {

inline constexpr uint32_t kTrailerTag = 201;
inline constexpr size_t kTrailerSize = 16;
inline constexpr size_t kMaxNameLength = 259;
inline constexpr size_t kEntryFixedSize = 40;
// The smallest directory entry: the length field, a one-byte name and the fixed part.
inline constexpr size_t kMinEntrySize = 2 + 1 + kEntryFixedSize;

// Windows file attribute bits that the archive carries.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeNormal = 0x80;
// Set on an entry whose stream is zlib-compressed; never given to the file system.
inline constexpr uint32_t kAttributeCompressed = 0x800;
// Deflate gives at most this many bytes of content for each byte of its stream, so a
// compressed entry that claims more content than its stored size allows is damaged.
inline constexpr uint64_t kMostInflatedPerStoredByte = 1032;

// The fixed part of a directory entry.
struct EntryFixed {
    uint64_t creationTime = 0;    // FILETIME: 100 ns units since 1601-01-01
    uint64_t lastAccessTime = 0;  // FILETIME
    uint64_t lastWriteTime = 0;   // FILETIME
    uint32_t attributes = 0;
    uint32_t size = 0;        // length of the file's content
    uint32_t storedSize = 0;  // length of the stream in the archive
    uint32_t dataOffset = 0;  // where the stream begins in the file

    bool IsCompressed() const { return (attributes & kAttributeCompressed) != 0; }
};

struct ArchiveTrailer {
    uint32_t tag = kTrailerTag;
    uint32_t directoryOffset = 0;
    uint32_t entryCount = 0;
    uint32_t checksum = 0;

    // Reads the 16 trailer bytes as they stand.
    static ArchiveTrailer Decode(const uint8_t* bytes);
    // The 16 bytes of a trailer for this offset and count, checksum included.
    static void Encode(uint32_t directoryOffset, uint32_t entryCount, uint8_t* bytes);
    // True when the tag is 201 and the checksum is the Adler-32 of bytes 0-11.
    [[nodiscard]] static bool IsValid(const uint8_t* bytes);
};

void DecodeEntryFixed(const uint8_t* bytes, EntryFixed& entry);
void EncodeEntryFixed(const EntryFixed& entry, uint8_t* bytes);

uint16_t ReadLittle16(const uint8_t* bytes);
uint32_t ReadLittle32(const uint8_t* bytes);
uint64_t ReadLittle64(const uint8_t* bytes);
void WriteLittle16(uint16_t value, uint8_t* bytes);
void WriteLittle32(uint32_t value, uint8_t* bytes);
void WriteLittle64(uint64_t value, uint8_t* bytes);

// Why an entry path cannot stand in an archive, or nullopt when it can. A
// path is 1 to 259 bytes; its components (after an optional leading '\') are
// non-empty, are neither "." nor "..", and hold no '/', ':', NUL or other
// control character, so that no entry can name a place outside the folder it
// is extracted to.
std::optional<std::string> CheckEntryPath(std::string_view path);

// FILETIME from seconds and nanoseconds since 1970 and back. Times before
// 1601 become 0.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds);

}  // namespace archive
