// Helpers for the archive tests.
#include "ArchiveFixture.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>

namespace archive_test {

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // trunc drops any earlier content, so a test can rewrite the same path between cases.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    // The generator is seeded, so the same seed gives the same bytes in every run.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> TextLikeBytes(size_t count) {
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    for (uint32_t line = 0; bytes.size() < count; ++line) {
        const std::string text = "line " + std::to_string(line) + " of the firmware notes, value " +
                                 std::to_string(line * 7919 % 10007) + "\n";
        for (char c : text) {
            if (bytes.size() < count)
                bytes.push_back(static_cast<uint8_t>(c));
        }
    }
    return bytes;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    // compressBound is the largest output compress can produce, so the buffer is big enough.
    // length then holds the actual size, and out is cut to it.
    uLongf length = compressBound(bytes.size());
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, bytes.data(), bytes.size());
    out.resize(length);
    return out;
}

std::vector<uint8_t> BuildRawArchive(std::vector<RawEntry> entries) {
    // The stub comes first, so no entry's data starts at offset 0, and 0 in dataOffset can mean
    // "fill in".
    std::vector<uint8_t> file = TextBytes("#!stub program\n");
    for (RawEntry& entry : entries) {
        // An entry given an explicit dataOffset keeps it, which lets a test point an entry's data
        // anywhere; its stream is still appended here.
        if (entry.fixed.dataOffset == 0)
            entry.fixed.dataOffset = static_cast<uint32_t>(file.size());
        file.insert(file.end(), entry.stream.begin(), entry.stream.end());
    }
    const auto directoryOffset = static_cast<uint32_t>(file.size());
    for (const RawEntry& entry : entries) {
        // Each directory entry is a 16-bit little-endian name length, then the name bytes, then
        // the encoded fixed part.
        uint8_t length[2];
        archive::WriteLittle16(static_cast<uint16_t>(entry.name.size()), length);
        file.insert(file.end(), length, length + 2);
        file.insert(file.end(), entry.name.begin(), entry.name.end());
        uint8_t fixed[archive::kEntryFixedSize];
        archive::EncodeEntryFixed(entry.fixed, fixed);
        file.insert(file.end(), fixed, fixed + sizeof fixed);
    }
    uint8_t trailer[archive::kTrailerSize];
    // The trailer is built from the directory's offset and the entry count.
    archive::ArchiveTrailer::Encode(directoryOffset, static_cast<uint32_t>(entries.size()), trailer);
    file.insert(file.end(), trailer, trailer + sizeof trailer);
    return file;
}

}  // namespace archive_test
