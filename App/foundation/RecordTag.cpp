// Field tags: packing text into tags and back, indexed and decimal tags.
#include "foundation/RecordTag.h"

namespace {

constexpr int kTagCharacters = 4;
// 0x1FFFFF is 2^21 - 1, so an index never needs more than three 7-bit characters.
constexpr int32_t kMaxIndexedTagIndex = 0x1FFFFF;

}  // namespace

uint32_t MakeTag(const char* text) {
    if (text == nullptr)
        return 0;
    uint32_t tag = 0;
    for (int i = 0; i < kTagCharacters; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == 0)
            return tag;
        // The first character fills the highest byte: "AB" gives 0x41420000, and a shorter text
        // leaves the low bytes 0.
        tag |= static_cast<uint32_t>(c) << (8 * (kTagCharacters - 1 - i));
    }
    return tag;
}

void TagToText(uint32_t tag, char (&text)[5]) {
    for (int i = 0; i < kTagCharacters; ++i) {
        text[i] = static_cast<char>((tag >> (8 * (kTagCharacters - 1 - i))) & 0xFF);
    }
    text[kTagCharacters] = '\0';
}

const char* MakeIndexedTag(int32_t index, char (&text)[5], const char* prefix) {
    if (index < 0 || index > kMaxIndexedTagIndex)
        return nullptr;
    uint32_t remaining = static_cast<uint32_t>(index);
    const char* next = prefix != nullptr ? prefix : "";
    for (int i = 0; i < kTagCharacters; ++i) {
        if (*next != '\0') {
            text[i] = *next++;
            continue;
        }
        // Each character after the prefix holds the next 7 index bits, low bits first, with the
        // top bit set. For index 200 with prefix "x", this yields 'x', 0xC8, 0x81, 0x80. A prefix
        // of four or more characters uses every slot, so the index is dropped.
        text[i] = static_cast<char>((remaining & 0x7F) | 0x80);
        remaining >>= 7;
    }
    text[kTagCharacters] = '\0';
    return text;
}

uint32_t MakeDecimalTag(const char* prefix, uint32_t number) {
    char text[kTagCharacters] = {};
    int used = 0;
    for (; prefix != nullptr && prefix[used] != '\0' && used < kTagCharacters; ++used)
        text[used] = prefix[used];
    // The digits fill what the prefix leaves: prefix "R" leaves 3, so 0 to 999 fit, and 7 becomes
    // "R007".
    int digits = kTagCharacters - used;
    if (digits == 0)
        return 0;
    uint32_t limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    if (number >= limit)
        return 0;
    for (int i = kTagCharacters - 1; i >= used; --i) {
        text[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    uint32_t tag = 0;
    // The bytes are packed big-endian as in MakeTag, so "R007" gives the same tag as
    // MakeTag("R007").
    for (char c : text)
        tag = (tag << 8) | static_cast<uint8_t>(c);
    return tag;
}
