// CStorageManagerBase: the interface of a storage manager, which keeps tagged records filed by
// path and name, this hub's or the proxy of another hub's.
#pragma once

#include "objects/directory/NetObj.h"

class CStorageRecordHolder;
class CTaggedRecord;

// The storage classes keep the class name of CNetObj; only their class test names them.
class CStorageManagerBase : public CNetObj {
public:
    static constexpr const char* kClassName = "CStorageManagerBase";

    CStorageManagerBase() : CNetObj(OT_STORAGE_MANAGER) {}

    bool IsKindOf(const char* name) const override { return NameIs(name, kClassName) || CNetObj::IsKindOf(name); }

    // Fills the record with the one stored under path and name.
    virtual bool Read(const char* path, const char* name, CTaggedRecord* record) = 0;
    virtual bool Write(const char* path, const char* name, const CTaggedRecord& record) = 0;
    virtual bool Exists(const char* path, const char* name) = 0;
    virtual bool Delete(const char* path, const char* name) = 0;
    virtual bool DeletePath(const char* path) = 0;
    // The names of the sub-paths, and of the records, directly under the path.
    virtual CStorageRecordHolder EnumSubPaths(const char* path) = 0;
    virtual CStorageRecordHolder EnumNestedNames(const char* path) = 0;
};
