// Where the storage manager files a path and a record below its root key.
#pragma once

#include <string>

// A path is text with "/" between its components; its key is the same text with "\" in their
// place, every other character unchanged. Null counts as the empty path (the root key itself).
// A component that begins with "~" is kept as it is, so it names the same key as a record would.
std::string StoragePathKey(const char* path);

// The key of the record named name under path: the path's key, "\" unless the path is empty or
// ends with "/", then "~" and the name. So "a/b/" and "a/b" with the name "c" both give "a\b\~c",
// and the empty path gives "~c".
std::string StorageRecordKey(const char* path, const char* name);
