// CService: sender check, lookup and dispatch of a received request.
#include "objects/services/Service.h"

#include "foundation/Message.h"
#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/services/HostDiscovery.h"
#include "objects/services/RequestSender.h"

TRACE_MODULE_OF(trace_modules::kService);

namespace {

struct Addressee {
    HNetObj object;
    bool senderKnown = false;
};

Addressee FindAddressee(uint32_t senderId, uint32_t sourceAddress, uint32_t objectType, int32_t index) {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return {};
    if (!IsKnownSender(*directory, senderId, sourceAddress))
        return {};
    if (senderId != GetHostId())
        directory->NoteTakenPart(senderId);
    return {directory->FindObject(0, objectType, index), true};
}

}  // namespace

CService::CService(const char* name, uint16_t port, CHostDiscovery* discovery)
    : CSvcThread(name, port), m_pDiscovery(discovery) {}

CService::~CService() { Shutdown(); }

void CService::HandleMessage(CMessage& request) {
    TRACE_INFO_FROM(request.GetReplyAddress(), "CService::HandleMessage\n");
    const auto senderId = static_cast<uint32_t>(request.GetInt(MakeTag("H_ID")));
    const auto objectType = static_cast<uint32_t>(request.GetInt(MakeTag("OBJT")));
    const int32_t index = request.GetInt(MakeTag("INDX"));
    Addressee addressee = FindAddressee(senderId, request.GetReplyAddress(), objectType, index);
    // A hub that advertised from the address and is not learned yet (new, or restarted) is
    // learned first and its request then judged again. Handed on before it counts as refused, so
    // that whoever reads the count finds the sender passed on.
    if (!addressee.senderKnown && m_pDiscovery != nullptr &&
        m_pDiscovery->LearnHost(senderId, request.GetReplyAddress()))
        addressee = FindAddressee(senderId, request.GetReplyAddress(), objectType, index);
    if (!addressee.senderKnown) {
        ++m_nRefused;
        TRACE_ERROR_FROM(request.GetReplyAddress(),
                         "CService::HandleMessage: Request from unknown host 0x%X dropped!\n", senderId);
        return;
    }
    if (!addressee.object.IsValid()) {
        TRACE_INFO("CService::HandleMessage: Object not found (local,%d,%d)!\n", objectType, index);
        return;
    }
    TRACE_INFO("CService::HandleMessage: Dispatch [%d,%d,%d]\n", addressee.object.GetHost(), objectType, index);
    addressee.object.Dispatch(request);
}
