// Hashing and checking the passwords of stored records.
#include "objects/storage/StoredPassword.h"

#include "foundation/TaggedRecord.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "platform/PasswordHash.h"

#include <cstring>
#include <optional>
#include <string>

bool SetStoredPassword(CTaggedRecord& record, uint32_t tag, const char* password) {
    // A password of kMaxFieldElements characters or more is refused before any hashing. The limit
    // applies to the clear text, not to the hash.
    if (password == nullptr || std::strlen(password) >= CTaggedRecord::kMaxFieldElements)
        return false;
    const std::optional<std::string> hash = platform::HashPassword(password);
    // The record is touched only by SetString. A hashing failure returns false before that, so the
    // field keeps its old value.
    return hash && record.SetString(tag, hash->c_str());
}

bool CheckStoredPassword(const HStorageManagerBase& storage, const char* path, const char* name, uint32_t tag,
                         const char* candidate) {
    CTaggedRecord record;
    // A null candidate, a missing record, or a field that is absent or not text each give false
    // before any comparison.
    if (candidate == nullptr || !storage.Read(path, name, &record) || record.GetFieldType(tag) != kFieldString)
        return false;
    const char* text = record.GetString(tag);
    const std::string stored = text != nullptr ? text : "";
    const platform::PasswordCheck check = platform::CheckPassword(stored, candidate);
    if (platform::NeedsRewrite(check)) {
        // The rewrite starts from an empty record, so only the password field is written. The
        // storage manager tests show that a write merges into the stored record. The rewrite runs
        // whatever the comparison found.
        CTaggedRecord rewritten;
        // A failed rewrite leaves the clear text for the next check; the comparison stands.
        if (SetStoredPassword(rewritten, tag, stored.c_str()))
            static_cast<void>(storage.Write(path, name, rewritten));
    }
    return platform::IsMatch(check);
}
