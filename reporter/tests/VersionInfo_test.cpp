// The version block that libquibb.so carries, found as a version reader
// finds it: by scanning the file for its signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(VersionInfo, TheLibraryFileCarriesItsVersionsAndNames) {
    std::ifstream in(TOVRA_LIB_DIR "/libquibb.so", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE', '\x00', '\x00', '\x01', '\x00'};
    auto found = std::search(bytes.begin(), bytes.end(), std::begin(signature), std::end(signature));
    ASSERT_NE(found, bytes.end());
    // A second search, starting one byte past the first match, must find nothing, so the file
    // holds exactly one block.
    ASSERT_EQ(std::search(found + 1, bytes.end(), std::begin(signature), std::end(signature)), bytes.end())
        << "one block only";
    std::size_t at = static_cast<std::size_t>(found - bytes.begin());
    // The block is read as 13 four-byte words, 52 bytes from the signature's start; the first two
    // words are the 8 signature bytes themselves.
    ASSERT_LE(at + 13 * 4, bytes.size());
    std::uint32_t words[13];
    // The block may sit at any byte offset, so it is copied into aligned words rather than read
    // through a cast pointer.
    std::memcpy(words, bytes.data() + at, sizeof words);
    EXPECT_EQ(words[2], 0x00010000u);  // file version 1.0.3.1
    EXPECT_EQ(words[3], 0x00030001u);
    EXPECT_EQ(words[4], 0x00010000u);  // product version 1.0.4.1
    EXPECT_EQ(words[5], 0x00040001u);
    EXPECT_EQ(words[9], 2u);  // a library

    std::map<std::string, std::string> strings;
    // The string table follows the 52 bytes as name, NUL, value, NUL pairs. It ends where a name
    // would start with a NUL byte, or at the end of the file.
    for (std::size_t p = at + sizeof words; p < bytes.size() && bytes[p] != '\0';) {
        std::string name(bytes.data() + p);
        p += name.size() + 1;
        std::string value(bytes.data() + p);
        p += value.size() + 1;
        // A name that appears twice keeps its last value.
        strings[name] = value;
    }
    EXPECT_EQ(strings["FileDescription"], "Tovra Hub Debug support");
    EXPECT_EQ(strings["InternalName"], "QUIBB");
    EXPECT_EQ(strings["OriginalFilename"], "QUIBB.dll");
    EXPECT_EQ(strings["ProductName"], "Tovra");
    EXPECT_EQ(strings["FileVersion"], "1.0.3.1");
    EXPECT_EQ(strings["ProductVersion"], "1.0.4.1");
}

}  // namespace
