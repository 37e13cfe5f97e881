// Case-blind password checks against hashed stored passwords.
#include "directors/ap/APPassword.h"

#include "foundation/TaggedRecord.h"
#include "objects/interfaces/HStorageManagerBase.h"
#include "objects/storage/StoredPassword.h"
#include "platform/PasswordHash.h"

#include <cctype>
#include <string>

namespace {

// Each byte is lowered separately with tolower under the current locale. A null text becomes
// empty.
std::string LowerCase(const char* text) {
    std::string lower = text != nullptr ? text : "";
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool SetUserPassword(CTaggedRecord& record, uint32_t tag, const char* password) {
    return password != nullptr && SetStoredPassword(record, tag, LowerCase(password).c_str());
}

bool CheckUserPassword(const HStorageManagerBase& storage, const char* path, const char* name, uint32_t tag,
                       const char* candidate) {
    CTaggedRecord record;
    // A missing candidate, an unreadable record, or a field that is not a string never matches.
    if (candidate == nullptr || !storage.Read(path, name, &record) || record.GetFieldType(tag) != kFieldString)
        return false;
    const char* stored = record.GetString(tag);
    const std::string lowerStored = LowerCase(stored);
    const std::string lowerCandidate = LowerCase(candidate);
    // For a hashed password, the lower-cased candidate is checked against the stored hash.
    if (stored != nullptr && platform::IsPasswordHash(stored))
        return platform::IsMatch(platform::CheckPassword(stored, lowerCandidate));
    // A clear text from before hashing: compared as the check always did, then stored hashed.
    CTaggedRecord rewritten;
    // The rewrite happens before the comparison, so a clear-text password is rewritten whether or
    // not the candidate matches. A failed write is ignored.
    if (SetStoredPassword(rewritten, tag, lowerStored.c_str()))
        static_cast<void>(storage.Write(path, name, rewritten));
    return lowerStored == lowerCandidate;
}
