// CStorageManager: the handlers of the storage manager's remote requests.
#include "objects/storage/StorageManager.h"

#include "foundation/Message.h"
#include "foundation/Trace.h"
#include "objects/interfaces/StorageRecordHolder.h"
#include "objects/interfaces/StorageRequests.h"
#include "objects/rudp/RudpDatagram.h"

#include <memory>

TRACE_MODULE_OF(trace_modules::kStorageManager);

namespace {

// The largest reply record a datagram carries.
constexpr size_t kMaxReplyWireSize = kRudpMaxDatagram - kRudpHeaderSize;

// Adds the record as "DATA"; false (and no "DATA") when it cannot be added or the reply would no
// longer fit in a datagram, so that the requester gets "RES_" 0 at once instead of no reply.
bool AddData(CMessage& reply, const CTaggedRecord& data) {
    if (!reply.SetRecord(kStorageDataTag, &data))
        return false;
    if (reply.GetWireSize() <= kMaxReplyWireSize)
        return true;
    reply.RemoveField(kStorageDataTag);
    return false;
}

}  // namespace

void CStorageManager::Dispatch(CMessage& request) {
    TRACE_INFO("CStorageManager::Dispatch!\n");
    const uint32_t id = request.GetId();
    if (id < kStorageReadRequest || id > kStorageEnumNestedNamesRequest) {
        TRACE_ERROR("CStorageManager::Dispatch: Unknown message id %d!\n", static_cast<int32_t>(id));
        return;
    }
    CMessage reply(16, 16);
    reply.CopyReplyHeader(&request);
    const char* path = request.GetString(kStoragePathTag);
    const char* name = request.GetString(kStorageNameTag);
    bool succeeded = false;
    switch (static_cast<StorageRequestId>(id)) {
    case kStorageReadRequest:
        succeeded = HandleRead(request, reply);
        break;
    case kStorageWriteRequest:
        succeeded = HandleWrite(request);
        break;
    case kStorageExistsRequest:
        succeeded = Exists(path, name);
        break;
    case kStorageDeleteRequest:
        succeeded = Delete(path, name);
        break;
    case kStorageDeletePathRequest:
        succeeded = DeletePath(path);
        break;
    case kStorageEnumSubPathsRequest:
        succeeded = HandleEnum(request, reply, true);
        break;
    case kStorageEnumNestedNamesRequest:
        succeeded = HandleEnum(request, reply, false);
        break;
    }
    // A write stays whatever becomes of its reply: asked again, it succeeds again.
    if (!reply.SetInt(kStorageResultTag, succeeded ? 1 : 0))
        return;
    static_cast<void>(SendResult(reply));
}

bool CStorageManager::HandleRead(const CMessage& request, CMessage& reply) {
    CTaggedRecord data;
    if (!Read(request.GetString(kStoragePathTag), request.GetString(kStorageNameTag), &data))
        return false;
    return AddData(reply, data);
}

bool CStorageManager::HandleWrite(const CMessage& request) {
    const CTaggedRecord* data = request.GetRecord(kStorageDataTag);
    if (data == nullptr)
        return false;
    return Write(request.GetString(kStoragePathTag), request.GetString(kStorageNameTag), *data);
}

bool CStorageManager::HandleEnum(const CMessage& request, CMessage& reply, bool subPaths) {
    const char* path = request.GetString(kStoragePathTag);
    CTaggedRecord list;
    const bool listed = subPaths ? EnumSubPaths(path, list) : EnumNestedNames(path, list);
    // The list goes back in every case, with the names taken before a failure.
    const bool added = AddData(reply, list);
    return listed && added;
}
