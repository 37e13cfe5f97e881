// CStorageManagerRegistry: the storage operations on the registry.
#include "objects/storage/StorageManagerRegistry.h"

#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/storage/StorageKeyRecords.h"
#include "objects/storage/StoragePath.h"

#include <memory>
#include <string>

TRACE_MODULE_OF(trace_modules::kStorageManagerRegistry);

namespace {

// Subkeys whose names start with this character hold records; every other subkey of a path is a
// sub-path.
constexpr char kRecordPrefix = '~';

bool IsRecordName(const std::string& name) { return !name.empty() && name.front() == kRecordPrefix; }

}  // namespace

bool CStorageManagerRegistry::Open(const char* path) {
    const CRegKeyHandle machine(platform::HKEY_LOCAL_MACHINE);
    // KEY_ALL_ACCESS on the root allows the later operations to open keys below it for both
    // reading and writing.
    return m_root.OpenOrCreate(machine, StoragePathKey(path).c_str(), platform::KEY_ALL_ACCESS, nullptr) ==
           platform::kRegSuccess;
}

void CStorageManagerRegistry::Close() { m_root.Close(); }

bool CStorageManagerRegistry::Read(const char* path, const char* name, CTaggedRecord* record) {
    TRACE_ASSERT(name != nullptr && record != nullptr);
    // This check repeats the assertion, so a missing name or record answers false instead of being
    // dereferenced.
    if (name == nullptr || record == nullptr)
        return false;
    CRegKeyHandle key;
    if (key.Open(m_root, StorageRecordKey(path, name).c_str(), platform::KEY_READ) != platform::kRegSuccess)
        return false;
    // When this answers false, the fields read before the error stay in the caller's record.
    return ReadRecordFromKey(key, *record);
}

bool CStorageManagerRegistry::Write(const char* path, const char* name, const CTaggedRecord& record) {
    TRACE_ASSERT(name != nullptr);
    if (name == nullptr)
        return false;
    CRegKeyHandle key;
    if (key.OpenOrCreate(m_root, StorageRecordKey(path, name).c_str(), platform::KEY_WRITE, nullptr) !=
        platform::kRegSuccess)
        return false;
    // When a field fails, the fields written before it stay in the key.
    return WriteRecordToKey(key, record);
}

bool CStorageManagerRegistry::Exists(const char* path, const char* name) {
    TRACE_ASSERT(name != nullptr);
    if (name == nullptr)
        return false;
    CRegKeyHandle key;
    // Existence means the record's key can be opened, so a key with no values still counts as a
    // record.
    return key.Open(m_root, StorageRecordKey(path, name).c_str(), platform::KEY_READ) == platform::kRegSuccess;
}

bool CStorageManagerRegistry::Delete(const char* path, const char* name) {
    TRACE_ASSERT(name != nullptr);
    if (name == nullptr)
        return false;
    return platform::DeleteRegKey(m_root.GetKey(), StorageRecordKey(path, name).c_str()) == platform::kRegSuccess;
}

bool CStorageManagerRegistry::DeletePath(const char* path) {
    return platform::DeleteRegKey(m_root.GetKey(), StoragePathKey(path).c_str()) == platform::kRegSuccess;
}

CStorageRecordHolder CStorageManagerRegistry::EnumSubPaths(const char* path) { return HoldNames(path, false); }

CStorageRecordHolder CStorageManagerRegistry::EnumNestedNames(const char* path) { return HoldNames(path, true); }

bool CStorageManagerRegistry::EnumSubPaths(const char* path, CTaggedRecord& list) {
    return EnumNames(path, false, list);
}

bool CStorageManagerRegistry::EnumNestedNames(const char* path, CTaggedRecord& list) {
    return EnumNames(path, true, list);
}

bool CStorageManagerRegistry::EnumNames(const char* path, bool records, CTaggedRecord& list) {
    CRegKeyHandle key;
    if (key.Open(m_root, StoragePathKey(path).c_str(), platform::KEY_READ) != platform::kRegSuccess)
        return false;
    platform::RegKeyInfo info;
    if (platform::QueryRegKeyInfo(key.GetKey(), &info) != platform::kRegSuccess)
        return false;
    // The count serves both as the index of the next list tag and, at the end, as the list's id.
    int32_t taken = 0;
    for (uint32_t index = 0; index < info.subKeys; ++index) {
        std::string name;
        if (platform::ReadRegKeyName(key.GetKey(), index, &name) != platform::kRegSuccess)
            return false;
        // With records true, a subkey "~Cfg" is listed as "Cfg" and "Sub" is skipped; with records
        // false, "Sub" is listed and "~Cfg" is skipped.
        if (IsRecordName(name) != records)
            continue;
        const char* text = records ? name.c_str() + 1 : name.c_str();
        if (!list.SetString(GetNameListTag(taken), text))
            return false;
        ++taken;
    }
    // The id is set only after every name is taken, so a failed enumeration leaves it unset.
    list.SetId(static_cast<uint32_t>(taken));
    return true;
}

CStorageRecordHolder CStorageManagerRegistry::HoldNames(const char* path, bool records) {
    auto list = std::make_unique<CTaggedRecord>();
    // Unlike the overloads that take a list, a failure here discards the names already taken and
    // returns an empty holder.
    if (!EnumNames(path, records, *list))
        return CStorageRecordHolder();
    return CStorageRecordHolder(std::move(list));
}
