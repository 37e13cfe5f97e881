// GetIndexedTag: the packed tag of an indexed field, as lists of names and numbers use them.
#pragma once

#include "foundation/RecordTag.h"

#include <cstdint>

// The tag of the index-th entry after the prefix (none, or one character such as "P"); 0 for an
// index outside what a tag can hold.
inline uint32_t GetIndexedTag(int32_t index, const char* prefix = nullptr) {
    char text[5];
    const char* tag = MakeIndexedTag(index, text, prefix);
    return tag != nullptr ? MakeTag(tag) : 0;
}
