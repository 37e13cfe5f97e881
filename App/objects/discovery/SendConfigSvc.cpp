// CSendConfigSvc: building and sending this hub's host configuration record.
#include "objects/discovery/SendConfigSvc.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/directory/ProxyHelper.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/rudp/RudpReplySender.h"

#include <mutex>
#include <utility>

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

}  // namespace

// The fetch callback, empty once the service is destroyed; called under its lock, so that the
// destructor waits for a call under way.
class CSendConfigSvc::Fetched {
public:
    void Set(FetchedBy fetched) {
        std::lock_guard hold(m_lock);
        m_fetched = std::move(fetched);
    }
    void Tell(uint32_t hostId, uint32_t address, bool tookUsForDead) {
        std::lock_guard hold(m_lock);
        if (m_fetched)
            m_fetched(hostId, address, tookUsForDead);
    }

private:
    std::mutex m_lock;
    FetchedBy m_fetched;  // guarded by m_lock
};

CSendConfigSvc::CSendConfigSvc(uint16_t port)
    : CSvcThread("SendConfigSvc", port), m_pFetched(std::make_shared<Fetched>()) {}

CSendConfigSvc::~CSendConfigSvc() {
    Shutdown();
    m_pFetched->Set({});
}

void CSendConfigSvc::SetOnFetched(FetchedBy fetched) { m_pFetched->Set(std::move(fetched)); }

void CSendConfigSvc::HandleMessage(CMessage& request) {
    TRACE_INFO_FROM(request.GetReplyAddress(), "CSendConfigSvc::HandleMessage!\n");
    const auto asker = static_cast<uint32_t>(request.GetIntByTagString(CRemoteUpdater::kAskerTag));
    const uint32_t address = request.GetReplyAddress();
    const bool tookUsForDead = request.GetIntByTagString(CRemoteUpdater::kLostTag) == 1;
    if (asker != 0 && !tookUsForDead)
        m_pFetched->Tell(asker, address, false);
    RudpReplyOutcome onOutcome;
    if (asker != 0 && tookUsForDead) {
        // Taken on the asker's acceptance of the answer alone, which proves that it sent the request.
        onOutcome = [fetched = m_pFetched, asker, address](bool delivered) {
            if (delivered)
                fetched->Tell(asker, address, true);
        };
    }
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
    if (!RudpSendReply(m_cached, std::move(onOutcome), RudpDelivery::Taken))
        TRACE_ERROR_FROM(address, "CSendConfigSvc::HandleMessage: reply not sent!\n");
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
