// CStorageManagerProxy: the storage requests to another hub.
#include "objects/proxies/StorageManagerProxy.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/directory/ProxyRequest.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/interfaces/StorageRequests.h"

#include <memory>

TRACE_MODULE_OF(trace_modules::kStorageManagerProxy);

namespace {

// True when the list carries at least as many fields as the names its id counts.
bool IsWholeNameList(const CTaggedRecord& list) { return list.GetId() <= list.GetFieldCount(); }

}  // namespace

void CStorageManagerProxy::Dispatch(CMessage&) {
    TRACE_ERROR("CStorageManagerProxy::Dispatch: Should never be invoked!\n");
    TRACE_ASSERT(false);
}

bool CStorageManagerProxy::AskSucceeded(CProxyRequest& request) {
    // Only a result strictly above 0 counts; a result of 0, a negative result and a failed
    // exchange all give false.
    CMessage reply(16, 16);
    return request.Ask(*this, reply) && reply.GetInt(kStorageResultTag) > 0;
}

bool CStorageManagerProxy::Read(const char* path, const char* name, CTaggedRecord* record) {
    TRACE_ASSERT(record != nullptr);
    // This is checked at run time as well as asserted, so a null record gives false before any
    // request is sent.
    if (record == nullptr)
        return false;
    CProxyRequest request(kStorageReadRequest);
    request.AddText("PATH", path).AddText("NAME", name);
    CMessage reply(16, 16);
    // Any nonzero result passes here, unlike AskSucceeded, so a negative result that comes with a
    // data record still fills the record.
    if (!request.Ask(*this, reply) || reply.GetInt(kStorageResultTag) == 0)
        return false;
    const CTaggedRecord* data = reply.GetRecord(kStorageDataTag);
    if (data == nullptr)
        return false;
    record->Assign(*data);
    return true;
}

bool CStorageManagerProxy::Write(const char* path, const char* name, const CTaggedRecord& record) {
    CProxyRequest request(kStorageWriteRequest);
    // The whole record travels as DATA, and success is the same positive-result test that Exists
    // and the deletes use.
    request.AddText("PATH", path).AddText("NAME", name).AddRecord("DATA", record);
    return AskSucceeded(request);
}

bool CStorageManagerProxy::Exists(const char* path, const char* name) {
    CProxyRequest request(kStorageExistsRequest);
    request.AddText("PATH", path).AddText("NAME", name);
    return AskSucceeded(request);
}

bool CStorageManagerProxy::Delete(const char* path, const char* name) {
    CProxyRequest request(kStorageDeleteRequest);
    request.AddText("PATH", path).AddText("NAME", name);
    return AskSucceeded(request);
}

bool CStorageManagerProxy::DeletePath(const char* path) {
    CProxyRequest request(kStorageDeletePathRequest);
    request.AddText("PATH", path);
    return AskSucceeded(request);
}

// The two enumerations differ only in request id; both go through AskNames.
CStorageRecordHolder CStorageManagerProxy::EnumSubPaths(const char* path) {
    return AskNames(kStorageEnumSubPathsRequest, path);
}

CStorageRecordHolder CStorageManagerProxy::EnumNestedNames(const char* path) {
    return AskNames(kStorageEnumNestedNamesRequest, path);
}

// No result field is checked here: a completed exchange whose list is whole counts as an answer.
CStorageRecordHolder CStorageManagerProxy::AskNames(uint32_t messageId, const char* path) {
    CProxyRequest request(messageId);
    request.AddText("PATH", path);
    CMessage reply(16, 16);
    if (!request.Ask(*this, reply))
        return CStorageRecordHolder();
    const CTaggedRecord* list = reply.GetRecord(kStorageDataTag);
    // Example: a list with id 3 and 2 fields counts three names but carries only two, so it is
    // refused; a list with id 2 and 3 fields passes.
    if (list == nullptr || !IsWholeNameList(*list))
        return CStorageRecordHolder();
    // The holder owns a copy, so the list outlives the reply message it came in.
    return CStorageRecordHolder(std::make_unique<CTaggedRecord>(*list));
}
