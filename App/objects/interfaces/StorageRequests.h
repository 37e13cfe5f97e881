// The remote requests of the storage manager: their message ids and field tags.
#pragma once

#include "foundation/RecordTag.h"

#include <cstdint>

enum StorageRequestId : uint32_t {
    kStorageReadRequest = 6000,
    kStorageWriteRequest = 6001,
    kStorageExistsRequest = 6002,
    kStorageDeleteRequest = 6003,
    kStorageDeletePathRequest = 6004,
    kStorageEnumSubPathsRequest = 6005,
    kStorageEnumNestedNamesRequest = 6006,
};

// "RES_" is 1 for success and 0 for failure; "PATH" and "NAME" are texts; "DATA" is the record
// (or the name list) as a nested record.
inline const uint32_t kStorageResultTag = MakeTag("RES_");
inline const uint32_t kStoragePathTag = MakeTag("PATH");
inline const uint32_t kStorageNameTag = MakeTag("NAME");
inline const uint32_t kStorageDataTag = MakeTag("DATA");
