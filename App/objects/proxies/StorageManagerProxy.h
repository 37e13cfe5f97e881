// CStorageManagerProxy: another hub's storage manager as this hub uses it; each operation is one
// request to that hub (ids 6000 to 6006) and waits for its reply.
//
// Threading: the proxy keeps no state of its own, so any number of threads may use it at once;
// each operation blocks its caller until the reply arrives or the exchange fails.
#pragma once

#include "objects/interfaces/StorageManagerBase.h"

class CMessage;
class CProxyRequest;

class CStorageManagerProxy : public CStorageManagerBase {
public:
    static constexpr const char* kClassName = "CStorageManagerProxy";

    bool IsKindOf(const char* name) const override {
        return NameIs(name, kClassName) || CStorageManagerBase::IsKindOf(name);
    }

    // Requests go to the far object only; this writes the error line and an assertion.
    void Dispatch(CMessage& request) override;

    // The record must be given. On success it becomes a copy of the stored record (fields and id);
    // a reply that claims success without the record is refused and leaves the record unchanged.
    bool Read(const char* path, const char* name, CTaggedRecord* record) override;
    bool Write(const char* path, const char* name, const CTaggedRecord& record) override;
    bool Exists(const char* path, const char* name) override;
    bool Delete(const char* path, const char* name) override;
    bool DeletePath(const char* path) override;
    // The holder holds the far side's name list, or nothing when the exchange failed, the reply
    // has no list, or the list counts more names than it carries.
    CStorageRecordHolder EnumSubPaths(const char* path) override;
    CStorageRecordHolder EnumNestedNames(const char* path) override;

private:
    // True when the exchange succeeded and the reply's "RES_" is above 0.
    bool AskSucceeded(CProxyRequest& request);
    CStorageRecordHolder AskNames(uint32_t messageId, const char* path);
};
