// TStorageManagerHandle: the handle pattern on storage managers, with the seven forwarders of the
// storage-manager interface that every storage-manager handle offers.
#pragma once

#include "objects/directory/CheckedHandle.h"
#include "objects/interfaces/StorageManagerBase.h"
#include "objects/interfaces/StorageRecordHolder.h"

// The forwarders call the body through the interface, so a handle works the same on this hub's
// storage manager and on a proxy. On an empty handle they answer false, or a holder that holds
// no record.
template <class Derived, class Body>
class TStorageManagerHandle : public TCheckedHandle<Derived, Body> {
public:
    using TCheckedHandle<Derived, Body>::TCheckedHandle;

    bool Read(const char* path, const char* name, CTaggedRecord* record) const {
        return Interface() != nullptr && Interface()->Read(path, name, record);
    }
    bool Write(const char* path, const char* name, const CTaggedRecord& record) const {
        return Interface() != nullptr && Interface()->Write(path, name, record);
    }
    bool Exists(const char* path, const char* name) const {
        return Interface() != nullptr && Interface()->Exists(path, name);
    }
    bool Delete(const char* path, const char* name) const {
        return Interface() != nullptr && Interface()->Delete(path, name);
    }
    bool DeletePath(const char* path) const { return Interface() != nullptr && Interface()->DeletePath(path); }
    CStorageRecordHolder EnumSubPaths(const char* path) const {
        return Interface() != nullptr ? Interface()->EnumSubPaths(path) : CStorageRecordHolder();
    }
    CStorageRecordHolder EnumNestedNames(const char* path) const {
        return Interface() != nullptr ? Interface()->EnumNestedNames(path) : CStorageRecordHolder();
    }

private:
    CStorageManagerBase* Interface() const { return static_cast<CStorageManagerBase*>(this->m_pBody); }
};
