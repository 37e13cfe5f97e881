// CStorageManager: the server side of a storage manager, which serves the requests of other
// hubs' storage-manager proxies.
//
// Threading: Dispatch runs on the storage manager's service thread while this hub's own callers
// use the operations on theirs; the implementation's operations must allow that.
#pragma once

#include "objects/interfaces/StorageManagerBase.h"

class CMessage;
class CTaggedRecord;

class CStorageManager : public CStorageManagerBase {
public:
    static constexpr const char* kClassName = "CStorageManager";

    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CStorageManagerBase::IsKindOf(name);
    }

    // Serves requests 6000 to 6006 with the operations of this object and answers each with its
    // "RES_" (and "DATA" where the request has one). Other ids get the error line and no reply.
    void Dispatch(CMessage& request) override;

    using CStorageManagerBase::EnumNestedNames;
    using CStorageManagerBase::EnumSubPaths;
    // Add the names of the sub-paths, or of the records, directly under the path to the list,
    // each under the next indexed tag, and set the list's id to their number. On failure the
    // names taken so far stay and the id is not set.
    virtual bool EnumSubPaths(const char* path, CTaggedRecord& list) = 0;
    virtual bool EnumNestedNames(const char* path, CTaggedRecord& list) = 0;

private:
    // Each fills the reply and answers the value of its "RES_".
    bool HandleRead(const CMessage& request, CMessage& reply);
    bool HandleWrite(const CMessage& request);
    bool HandleEnum(const CMessage& request, CMessage& reply, bool subPaths);
};
