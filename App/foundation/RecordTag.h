// Field tags: four characters packed into 32 bits, first character in the high byte.
#pragma once

#include <cstdint>

// Packs up to four characters of text; a null or empty text gives 0, a
// shorter text leaves the low bytes 0 and characters after the fourth are ignored.
uint32_t MakeTag(const char* text);

// Writes the tag's four characters, most significant byte first, and a NUL.
void TagToText(uint32_t tag, char (&text)[5]);

// Builds the text of an indexed tag: the prefix characters, then the index in
// 7-bit groups with bit 7 set, low group first, over four positions; index
// bits that do not fit are dropped. Returns text, or null (text untouched)
// when index is outside 0..0x1FFFFF.
const char* MakeIndexedTag(int32_t index, char (&text)[5], const char* prefix);

// Packs the prefix (null counts as empty) followed by number in decimal,
// zero-padded to fill four characters; 0 when the number does not fit.
uint32_t MakeDecimalTag(const char* prefix, uint32_t number);
