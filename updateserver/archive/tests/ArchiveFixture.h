// Helpers for the archive tests: a temporary folder with files, archives
// packed by the writer, and hand-made archives for contents the writer
// refuses to produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/TempRoot.h"
#include "updateserver/archive/ArchiveFormat.h"
#include "updateserver/mkarc/ArchiveWriter.h"

namespace archive_test {

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> TextBytes(const std::string& text);
// Bytes that do not compress.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);
// Bytes that compress well but not trivially.
std::vector<uint8_t> TextLikeBytes(size_t count);

// One entry of a hand-made archive.
struct RawEntry {
    std::string name;
    std::vector<uint8_t> stream;
    archive::EntryFixed fixed;  // dataOffset is filled in by BuildRawArchive when left 0
};

// "stub" bytes, the streams, the directory and a valid trailer.
std::vector<uint8_t> BuildRawArchive(std::vector<RawEntry> entries);
// The zlib stream of bytes.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);

}  // namespace archive_test
