// Passwords kept in stored records (the users and shows of the director consoles): the record's
// text field holds a salted hash of the password, never the password itself.
#pragma once

#include <cstdint>

class CTaggedRecord;
class HStorageManagerBase;

// Sets the field to a salted hash of the password. False, with the field unchanged, for a null
// password or one that cannot be hashed or stored.
[[nodiscard]] bool SetStoredPassword(CTaggedRecord& record, uint32_t tag, const char* password);

// Whether the candidate is the password of the record stored under path and name. A field still
// in clear text is compared as it is, once, and replaced by its hash (only that field is written;
// the record's other values stay). A record or field that cannot be read never matches.
[[nodiscard]] bool CheckStoredPassword(const HStorageManagerBase& storage, const char* path, const char* name,
                                       uint32_t tag, const char* candidate);
