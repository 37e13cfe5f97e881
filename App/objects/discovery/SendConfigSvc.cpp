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

// Answers every configuration request with a record cached per directory configuration number,
// rebuilding it under the read lock only when that number moves. HandleMessage reads the asker's
// id and any word of a loss, then tells the fetch callback either at once or once the asker
// accepts the answer. It then refreshes the cache and sends the answer, on a copy when it names a
// taken loss. The Fetched holder is shared with replies still awaiting acknowledgement, and the
// destructor empties its callbacks.
TRACE_MODULE_OF(trace_modules::kSendConfigSvc);

namespace {

// The types the other hubs get their objects listed for: those whose helper publishes them.
bool IsPublishedType(const CGlobalObjDirectory& directory, uint32_t objectType) {
    // A type without a helper, or one its helper does not publish, is listed with its port but no
    // object indexes.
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

// The loss a request tells of: its number when the request says that the asker took this hub
// for dead, else 0.
uint32_t LossToldBy(const CMessage& request) {
    // Only a LOST value of exactly 1 counts; any other leaves LSID unread and the request is a
    // plain fetch.
    if (request.GetIntByTagString(CRemoteUpdater::kLostTag) != 1)
        return 0;
    return static_cast<uint32_t>(request.GetIntByTagString(CRemoteUpdater::kLossTag));
}

}  // namespace

// The callbacks, empty once the service is destroyed; called under their lock, so that the
// destructor waits for a call under way.
class CSendConfigSvc::Fetched {
public:
    void Set(FetchedBy fetched, LossTaken taken) {
        std::lock_guard hold(m_lock);
        m_fetched = std::move(fetched);
        m_taken = std::move(taken);
    }
    void Tell(uint32_t hostId, uint32_t address, uint32_t lossId) {
        std::lock_guard hold(m_lock);
        if (m_fetched)
            m_fetched(hostId, address, lossId);
    }
    bool IsTaken(uint32_t hostId, uint32_t lossId) {
        std::lock_guard hold(m_lock);
        // With no callback set, no loss counts as taken, so a loss word is always told on
        // delivery.
        return m_taken && m_taken(hostId, lossId);
    }

private:
    std::mutex m_lock;
    FetchedBy m_fetched;  // guarded by m_lock
    LossTaken m_taken;    // guarded by m_lock
};

CSendConfigSvc::CSendConfigSvc(uint16_t port)
    : CSvcThread("SendConfigSvc", port), m_pFetched(std::make_shared<Fetched>()) {}

CSendConfigSvc::~CSendConfigSvc() {
    Shutdown();
    // Clearing under the lock waits out a call under way; outcomes that fire later find empty
    // callbacks and do nothing.
    m_pFetched->Set({}, {});
}

void CSendConfigSvc::SetOnFetched(FetchedBy fetched, LossTaken taken) {
    m_pFetched->Set(std::move(fetched), std::move(taken));
}

void CSendConfigSvc::HandleMessage(CMessage& request) {
    TRACE_INFO_FROM(request.GetReplyAddress(), "CSendConfigSvc::HandleMessage!\n");
    const auto asker = static_cast<uint32_t>(request.GetIntByTagString(CRemoteUpdater::kAskerTag));
    const uint32_t address = request.GetReplyAddress();
    // A request naming no asker (id 0) reads no loss and tells the callback nothing.
    const uint32_t lossId = asker != 0 ? LossToldBy(request) : 0;
    const bool taken = lossId != 0 && m_pFetched->IsTaken(asker, lossId);
    RudpReplyOutcome onOutcome;
    // Example: loss 7 not yet taken gives a plain answer, and Tell(asker, address, 7) runs only if
    // delivery is confirmed. Once 7 is taken, the callback hears loss 0 before the answer, and the
    // answer carries LTKN=7.
    if (lossId != 0 && !taken) {
        // Taken on the asker's acceptance of the answer alone, which proves that it sent the request.
        onOutcome = [fetched = m_pFetched, asker, address, lossId](bool delivered) {
            if (delivered)
                fetched->Tell(asker, address, lossId);
        };
    } else if (asker != 0) {
        m_pFetched->Tell(asker, address, 0);
    }
    // When the directory cannot be read, no answer leaves, though a plain fetch was already told.
    if (!RefreshCache())
        return;
    // The header is set on every request because one cached record serves every asker.
    m_cached.CopyReplyHeader(&request);
    if (!SendAnswer(taken ? lossId : 0, std::move(onOutcome)))
        TRACE_ERROR_FROM(address, "CSendConfigSvc::HandleMessage: reply not sent!\n");
}

bool CSendConfigSvc::SendAnswer(uint32_t lossTaken, RudpReplyOutcome onOutcome) {
    if (lossTaken == 0)
        return RudpSendReply(m_cached, std::move(onOutcome), RudpDelivery::Taken);
    // A copy keeps the cached record free of LTKN for later askers.
    CMessage namingTheLoss(16, 16);
    namingTheLoss.Assign(m_cached);
    return namingTheLoss.SetIntByName(CRemoteUpdater::kLossTakenTag, static_cast<int32_t>(lossTaken)) &&
           RudpSendReply(namingTheLoss, std::move(onOutcome), RudpDelivery::Taken);
}

bool CSendConfigSvc::RefreshCache() {
    CObjDirReadLock directory;
    if (!directory.IsValid())
        return false;
    const uint32_t configNumber = directory->GetConfigNumber();
    if (configNumber != m_nCachedConfigNumber) {
        BuildConfigRecord(*directory, m_cached);
        // The number is stored even when the record did not fit, so no rebuild happens until the
        // configuration changes again.
        m_nCachedConfigNumber = configNumber;
    }
    return true;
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
