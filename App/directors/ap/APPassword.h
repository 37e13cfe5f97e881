// The console users' passwords: kept as salted hashes of the lower-cased text, since a user's
// password is checked without regard to case.
#pragma once

#include <cstdint>

class CTaggedRecord;
class HStorageManagerBase;

// Sets the field to the hash of the lower-cased password; false when it cannot be hashed.
[[nodiscard]] bool SetUserPassword(CTaggedRecord& record, uint32_t tag, const char* password);

// Whether the candidate is, in any case, the stored password of the record under path and name.
// A password still stored in clear text is compared without regard to case and rewritten as a
// hash. A record or field that cannot be read never matches.
[[nodiscard]] bool CheckUserPassword(const HStorageManagerBase& storage, const char* path, const char* name,
                                     uint32_t tag, const char* candidate);
