// The key names of storage paths and records.
#include "objects/storage/StoragePath.h"

#include <algorithm>

std::string StoragePathKey(const char* path) {
    std::string key = path != nullptr ? path : "";
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

std::string StorageRecordKey(const char* path, const char* name) {
    std::string key = StoragePathKey(path);
    // Replacing one character with another keeps the length, so the key's last index reads the
    // path's last character. A non-empty key also means the path was not null.
    const bool endsWithSeparator = !key.empty() && path[key.size() - 1] == '/';
    if (!key.empty() && !endsWithSeparator)
        key += '\\';
    key += '~';
    key += name != nullptr ? name : "";
    return key;
}
