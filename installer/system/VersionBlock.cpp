// Finding the version block in a file.
#include "installer/system/VersionBlock.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace ryq {
namespace {

// The signature, layout and two version words.
constexpr std::size_t kBlockPrefix = 16;

std::uint32_t LittleEndianWord(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The version of a block that begins at bytes, when it is one.
std::optional<std::uint64_t> BlockAt(const unsigned char* bytes) {
    if (LittleEndianWord(bytes) != kVersionSignature || LittleEndianWord(bytes + 4) != kVersionLayout)
        return std::nullopt;
    return static_cast<std::uint64_t>(LittleEndianWord(bytes + 8)) << 32 | LittleEndianWord(bytes + 12);
}

}  // namespace

std::optional<std::uint64_t> ReadFileVersion(const std::string& nativePath) {
    std::FILE* file = std::fopen(nativePath.c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    // Read in pieces that overlap by a block prefix, so that a block that
    // straddles two pieces is still seen.
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<unsigned char> buffer(kPiece + kBlockPrefix);
    std::size_t kept = 0;
    std::optional<std::uint64_t> version;
    for (;;) {
        const std::size_t read = std::fread(buffer.data() + kept, 1, kPiece, file);
        const std::size_t available = kept + read;
        for (std::size_t i = 0; !version && i + kBlockPrefix <= available; ++i)
            version = BlockAt(buffer.data() + i);
        if (version || read == 0)
            break;
        kept = available < kBlockPrefix - 1 ? available : kBlockPrefix - 1;
        std::memmove(buffer.data(), buffer.data() + available - kept, kept);
    }
    std::fclose(file);
    return version;
}

}  // namespace ryq
