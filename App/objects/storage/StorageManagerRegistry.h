// CStorageManagerRegistry: this hub's storage manager, which keeps tagged records in the
// registry below its root key.
//
// Threading: the operations keep no state beyond the root key and open their own keys, so this
// hub's callers and the service thread may use them at once; the registry serialises each single
// call, and a record read while another thread writes it may show part of the new values. Open
// and Close are called at start-up and teardown, while no other thread uses the object.
#pragma once

#include "RegistryAccess/RegKeyHandle.h"
#include "objects/storage/StorageManager.h"

class CStorageManagerRegistry : public CStorageManager {
public:
    // The root key start-up opens below HKEY_LOCAL_MACHINE.
    static constexpr const char* kDefaultRootPath = "Software/Orvik Systems/Tovra/Storage Manager";

    // The root key starts closed.
    CStorageManagerRegistry() = default;

    // Opens the root key below HKEY_LOCAL_MACHINE ("/" between components), creating what is
    // missing; true on success.
    [[nodiscard]] bool Open(const char* path);
    void Close();

    // A missing name is an assertion and answers false; the record must be given.
    bool Read(const char* path, const char* name, CTaggedRecord* record) override;
    // Creates every missing key on the way; values the record does not have stay.
    bool Write(const char* path, const char* name, const CTaggedRecord& record) override;
    bool Exists(const char* path, const char* name) override;
    // A record that has nested records, or a path that has keys below it, is not deleted.
    bool Delete(const char* path, const char* name) override;
    bool DeletePath(const char* path) override;
    CStorageRecordHolder EnumSubPaths(const char* path) override;
    CStorageRecordHolder EnumNestedNames(const char* path) override;
    bool EnumSubPaths(const char* path, CTaggedRecord& list) override;
    bool EnumNestedNames(const char* path, CTaggedRecord& list) override;

private:
    // Adds the names of the path's subkeys that are records (or that are not) to the list.
    bool EnumNames(const char* path, bool records, CTaggedRecord& list);
    CStorageRecordHolder HoldNames(const char* path, bool records);

    CRegKeyHandle m_root;
};
