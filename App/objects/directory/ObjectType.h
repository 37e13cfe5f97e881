// The object type numbers of the hub's network objects, as object references and services use them.
#pragma once

#include <cstdint>

enum : uint32_t {
    OT_INVALID = 0,
    OT_HOST_CONFIG_SERVICE = 1,
    OT_LINE_MANAGER = 2,
    OT_STUDIO = 3,
    OT_PHONE_LINE = 4,
    OT_DIRECTOR = 5,
    OT_DIR_DEVICE = 6,
    OT_STORAGE_MANAGER = 7,
    OT_REMOTE_CONN_MANAGER = 8,
};
