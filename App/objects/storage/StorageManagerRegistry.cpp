// CStorageManagerRegistry: the storage operations on the registry.
#include "objects/storage/StorageManagerRegistry.h"

#include "foundation/TaggedRecord.h"
#include "foundation/Trace.h"
#include "objects/directory/HandleBase.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/storage/StorageKeyRecords.h"
#include "objects/storage/StoragePath.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

TRACE_MODULE_OF(trace_modules::kStorageManagerRegistry);

namespace {

constexpr char kRecordPrefix = '~';

bool IsRecordName(const std::string& name) { return !name.empty() && name.front() == kRecordPrefix; }

// Key names compare without regard to ASCII case: the writes to one record share this text of its key.
std::string LowerCase(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// The record as stored: its wire bytes, which two reads of unchanged keys give alike.
std::vector<uint8_t> StoredBytes(const CTaggedRecord& record) {
    std::vector<uint8_t> bytes(record.GetWireSize());
    bytes.resize(record.Serialize(bytes.data(), bytes.size()));
    return bytes;
}

}  // namespace

bool CStorageManagerRegistry::Open(const char* path) {
    const CRegKeyHandle machine(platform::HKEY_LOCAL_MACHINE);
    return m_root.OpenOrCreate(machine, StoragePathKey(path).c_str(), platform::KEY_ALL_ACCESS, nullptr) ==
           platform::kRegSuccess;
}

void CStorageManagerRegistry::Close() { m_root.Close(); }

bool CStorageManagerRegistry::Read(const char* path, const char* name, CTaggedRecord* record) {
    TRACE_ASSERT(name != nullptr && record != nullptr);
    if (name == nullptr || record == nullptr)
        return false;
    CRegKeyHandle key;
    if (key.Open(m_root, StorageRecordKey(path, name).c_str(), platform::KEY_READ) != platform::kRegSuccess)
        return false;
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
    return WriteRecordToKey(key, record);
}

struct CStorageManagerRegistry::RemoteWrite {
    std::string path;
    std::string name;
    std::string key;  // StorageRecordKey
    uint32_t serial = 0;
    bool existed = false;
    CTaggedRecord before;          // when it existed
    std::vector<uint8_t> written;  // StoredBytes of the record as the write left it
};

bool CStorageManagerRegistry::WriteForAsker(const char* path, const char* name, const CTaggedRecord& record,
                                            RudpReplyOutcome& onOutcome) {
    auto write = std::make_shared<RemoteWrite>();
    std::lock_guard guard(m_remoteWritesLock);
    platform::RegistryTransaction transaction;
    if (transaction.Begin() != platform::kRegSuccess)
        return false;
    write->existed = Exists(path, name);
    // A record that cannot be read back cannot be put back either; its write is kept as it is.
    const bool undoable = !write->existed || Read(path, name, &write->before);
    const bool written = Write(path, name, record);
    CTaggedRecord stored;
    const bool readBack = written && Read(path, name, &stored);
    if (transaction.Commit() != platform::kRegSuccess || !written)
        return false;
    if (!undoable || !readBack)
        return true;
    write->path = path != nullptr ? path : "";
    write->name = name;
    write->key = StorageRecordKey(path, name);
    write->serial = ++m_nRemoteWrites;
    write->written = StoredBytes(stored);
    m_lastRemoteWrite[LowerCase(write->key)] = write->serial;
    onOutcome = [self = THandle<CStorageManagerRegistry>(*this), write](bool delivered) {
        static_cast<CStorageManagerRegistry*>(self.GetBody())->EndRemoteWrite(*write, delivered);
    };
    return true;
}

void CStorageManagerRegistry::EndRemoteWrite(const RemoteWrite& write, bool delivered) {
    std::lock_guard guard(m_remoteWritesLock);
    const auto found = m_lastRemoteWrite.find(LowerCase(write.key));
    const bool latest = found != m_lastRemoteWrite.end() && found->second == write.serial;
    if (latest)
        m_lastRemoteWrite.erase(found);
    if (delivered)
        return;
    // A later write for another hub has been made to the record: undoing this one would undo it.
    if (!latest) {
        TraceWrittenSince(write);
        return;
    }
    UndoRemoteWrite(write);
}

void CStorageManagerRegistry::UndoRemoteWrite(const RemoteWrite& write) {
    platform::RegistryTransaction transaction;
    CTaggedRecord stored;
    if (transaction.Begin() != platform::kRegSuccess) {
        TRACE_ERROR("CStorageManagerRegistry: ERROR: Unable to undo the write of %s!\n", write.key.c_str());
        return;
    }
    // Changed or deleted since by this hub's own callers: the record is theirs now.
    if (!Read(write.path.c_str(), write.name.c_str(), &stored) || StoredBytes(stored) != write.written) {
        TraceWrittenSince(write);
        return;
    }
    if (platform::DeleteRegTree(m_root.GetKey(), write.key.c_str()) != platform::kRegSuccess ||
        (write.existed && !Write(write.path.c_str(), write.name.c_str(), write.before)) ||
        transaction.Commit() != platform::kRegSuccess) {
        TRACE_ERROR("CStorageManagerRegistry: ERROR: Unable to undo the write of %s!\n", write.key.c_str());
        return;
    }
    TRACE_INFO(
        "CStorageManagerRegistry: the reply to the write of %s was never acknowledged: the write is undone, "
        "the record %s\n",
        write.key.c_str(), write.existed ? "is back as it was" : "removed");
}

void CStorageManagerRegistry::TraceWrittenSince(const RemoteWrite& write) {
    TRACE_INFO(
        "CStorageManagerRegistry: the reply to the write of %s was never acknowledged, but the record has "
        "been written since: it stays\n",
        write.key.c_str());
}

bool CStorageManagerRegistry::Exists(const char* path, const char* name) {
    TRACE_ASSERT(name != nullptr);
    if (name == nullptr)
        return false;
    CRegKeyHandle key;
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
    int32_t taken = 0;
    for (uint32_t index = 0; index < info.subKeys; ++index) {
        std::string name;
        if (platform::ReadRegKeyName(key.GetKey(), index, &name) != platform::kRegSuccess)
            return false;
        if (IsRecordName(name) != records)
            continue;
        const char* text = records ? name.c_str() + 1 : name.c_str();
        if (!list.SetString(GetNameListTag(taken), text))
            return false;
        ++taken;
    }
    list.SetId(static_cast<uint32_t>(taken));
    return true;
}

CStorageRecordHolder CStorageManagerRegistry::HoldNames(const char* path, bool records) {
    auto list = std::make_unique<CTaggedRecord>();
    if (!EnumNames(path, records, *list))
        return CStorageRecordHolder();
    return CStorageRecordHolder(std::move(list));
}
