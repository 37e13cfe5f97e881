// CSendConfigSvc: building and sending this hub's host configuration record.
#include "objects/discovery/SendConfigSvc.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/rudp/RudpClient.h"
#include "objects/rudp/RudpReplySender.h"
#include "objects/rudp/SvcClientMap.h"

TRACE_MODULE_OF(trace_modules::kSendConfigSvc);

namespace {

// The types the other hubs get their objects listed for: those whose helper publishes them.
bool IsPublishedType(const CGlobalObjDirectory& directory, uint32_t objectType) {
    CProxyHelper* helper = directory.GetProxyHelper(objectType);
    return helper != nullptr && helper->IsPublished(HNetObj());
}

HostConfigType DescribeType(const CGlobalObjDirectory& directory, uint32_t objectType) {
    HostConfigType entry{objectType, directory.GetServicePort(objectType), {}};
    if (!IsPublishedType(directory, objectType))
        return entry;
    CObjDirIterator objects = directory.EnumObjects(0, objectType);
    for (HNetObj object; objects.Next(object);)
        entry.m_indexes.push_back(object.IsValid() ? static_cast<uint32_t>(object.GetIndex()) : 0);
    return entry;
}

void SendReply(CMessage& reply) {
    if (RudpHasReplySender()) {
        if (!RudpSendReply(reply))
            TRACE_ERROR_FROM(reply.GetReplyAddress(), "CSendConfigSvc::HandleMessage: reply not sent!\n");
        return;
    }
    const BorrowedSvcClient client(OT_HOST_CONFIG_SERVICE);
    if (client.Get() != nullptr && !client.Get()->SendResult(&reply))
        TRACE_ERROR_FROM(reply.GetReplyAddress(), "CSendConfigSvc::HandleMessage: reply not sent!\n");
}

}  // namespace

CSendConfigSvc::CSendConfigSvc(uint16_t port) : CSvcThread("SendConfigSvc", port) {}

CSendConfigSvc::~CSendConfigSvc() { Shutdown(); }

void CSendConfigSvc::HandleMessage(CMessage& request) {
    TRACE_INFO_FROM(request.GetReplyAddress(), "CSendConfigSvc::HandleMessage!\n");
    const auto asker = static_cast<uint32_t>(request.GetIntByTagString(CRemoteUpdater::kAskerTag));
    if (m_onFetched && asker != 0)
        m_onFetched(asker, request.GetReplyAddress(), request.GetIntByTagString(CRemoteUpdater::kLostTag) == 1);
    {
        CObjDirReadLock directory;
        if (!directory.IsValid())
            return;
        const uint32_t configNumber = directory->GetConfigNumber();
        if (configNumber != m_nCachedConfigNumber) {
            BuildConfigRecord(*directory, m_cached);
            m_nCachedConfigNumber = configNumber;
        }
    }
    m_cached.CopyReplyHeader(&request);
    SendReply(m_cached);
}

void CSendConfigSvc::BuildConfigRecord(const CGlobalObjDirectory& directory, CTaggedRecord& record) {
    HostConfig config;
    const char* name = GetLocalComputerName();
    TRACE_ASSERT(name != nullptr);
    if (name != nullptr)
        config.m_name = name;
    CObjDirTypeEnum types = directory.EnumTypes(0);
    for (uint32_t objectType = 0; types.Next(objectType);)
        config.m_types.push_back(DescribeType(directory, objectType));
    if (!WriteHostConfig(config, record))
        TRACE_ERROR("CSendConfigSvc::BuildConfigRecord: the configuration does not fit its record!\n");
}
