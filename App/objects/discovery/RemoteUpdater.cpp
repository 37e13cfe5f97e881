// CRemoteUpdater: fetching and applying host configuration records, and removing hosts.
#include "objects/discovery/RemoteUpdater.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/discovery/Advertise.h"
#include "objects/discovery/HostConfigRecord.h"
#include "objects/interfaces/AudioSystemLink.h"
#include "objects/net/DottedHostId.h"
#include "objects/rudp/RudpRandom.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

TRACE_MODULE_OF(trace_modules::kRemoteUpdater);

namespace {

// The stack size given to each fetch lane's thread.
constexpr uint32_t kStackSize = 5000;
constexpr const char* kRule = "--------------------------------------------------------";

// The indexes of the objects the directory holds now for the host and type.
std::vector<int32_t> IndexesHeld(const CGlobalObjDirectory& directory, uint32_t hostId, uint32_t objectType) {
    std::vector<int32_t> indexes;
    CObjDirIterator objects = directory.EnumObjects(hostId, objectType);
    for (HNetObj object; objects.Next(object);)
        indexes.push_back(object.GetIndex());
    return indexes;
}

// Makes the directory hold exactly the listed objects of one type of the host: keeps those it
// holds, makes proxies for the new ones and removes the ones no longer listed.
void ApplyType(CGlobalObjDirectory& directory, uint32_t hostId, const HostConfigType& entry,
               const CHostEndpoint& endpoint) {
    TRACE_INFO("    ObjType=%d, Count=%d, SvcPort=%d\n", entry.m_nType, static_cast<int>(entry.m_indexes.size()),
               entry.m_nServicePort);
    TRACE_ASSERT(entry.m_nServicePort != 0);
    // Starts as every index held. Each listed index is removed as it is matched, so what remains
    // afterwards is exactly what the record no longer lists.
    std::vector<int32_t> unlisted = IndexesHeld(directory, hostId, entry.m_nType);
    // The address comes from the endpoint that answered, and the port comes from the record.
    directory.SetAddress(hostId, entry.m_nType, endpoint.GetAddress(), entry.m_nServicePort);
    for (const uint32_t listed : entry.m_indexes) {
        // ReadHostConfig keeps only indexes up to INT32_MAX, so this cast never changes the value.
        const auto index = static_cast<int32_t>(listed);
        const auto held = std::find(unlisted.begin(), unlisted.end(), index);
        if (held != unlisted.end()) {
            unlisted.erase(held);
            continue;
        }
        directory.CreateProxy(hostId, entry.m_nType, index, false);
    }
    // Whatever is left over is held but not listed, and is removed.
    for (const int32_t index : unlisted)
        directory.UnregisterObjAt(hostId, entry.m_nType, index);
}

// Removes every object of the host whose type the record no longer lists at all.
void DropUnlistedTypes(CGlobalObjDirectory& directory, uint32_t hostId, const HostConfig& config) {
    CObjDirTypeEnum types = directory.EnumTypes(hostId);
    std::vector<uint32_t> unlisted;
    // Types are collected first and removed in a second loop, so nothing is unregistered while the
    // enumerator is walking the host's types.
    for (uint32_t type = 0; types.Next(type);) {
        const bool listed = std::any_of(config.m_types.begin(), config.m_types.end(),
                                        [type](const HostConfigType& entry) { return entry.m_nType == type; });
        if (!listed)
            unlisted.push_back(type);
    }
    for (const uint32_t type : unlisted) {
        TRACE_INFO("    ObjType=%d no longer listed\n", type);
        for (const int32_t index : IndexesHeld(directory, hostId, type))
            directory.UnregisterObjAt(hostId, type, index);
    }
}

// Writes the fields of a configuration request of this hub that tells of the loss (0: none).
bool WriteRequest(CMessage& request, uint32_t lossId) {
    if (!request.SetIntByName(CRemoteUpdater::kAskerTag, static_cast<int32_t>(GetHostId())))
        return false;
    // With lossId 0 only the asker tag is written. Otherwise the lost flag 1 and the loss number
    // follow, and if either store fails the whole call returns false.
    return lossId == 0 || (request.SetIntByName(CRemoteUpdater::kLostTag, 1) &&
                           request.SetIntByName(CRemoteUpdater::kLossTag, static_cast<int32_t>(lossId)));
}

void OpenClient(CRudpClient& client) {
    if (!client.Open(false, nullptr, 0))
        TRACE_ERROR("CRemoteUpdater: cannot open the RemoteUpdater client!\n");
}

}  // namespace

// One fetch lane: a thread with its own client, running the updater's lane loop.
class CFetchLane final : public CAppThread {
public:
    // Each lane opens its own client here, so no lane shares a client with another lane or with
    // m_client, which UpdateHost uses.
    explicit CFetchLane(CRemoteUpdater& updater) : CAppThread(kStackSize, 0, "CRemoteUpdater", 0), m_updater(updater) {
        OpenClient(m_client);
    }
    // Joining here stops the thread before m_client is destroyed.
    ~CFetchLane() override { Join(); }
    CFetchLane(const CFetchLane&) = delete;
    CFetchLane& operator=(const CFetchLane&) = delete;

protected:
    uint32_t Run() override {
        m_updater.RunLane(m_client);
        return 0;
    }

private:
    CRemoteUpdater& m_updater;
    CRudpClient m_client{"RemoteUpdater", CRemoteUpdater::kRequestTimeoutMs};
};

CRemoteUpdater::CRemoteUpdater(CAdvertise* advertise) : m_pAdvertise(advertise) {
    OpenClient(m_client);
    // The lanes are built here, but their threads only run from Start onwards.
    for (size_t lane = 0; lane < kFetchLanes; ++lane)
        m_lanes.push_back(std::make_unique<CFetchLane>(*this));
}

CRemoteUpdater::~CRemoteUpdater() { Shutdown(); }

void CRemoteUpdater::Start() {
    for (const std::unique_ptr<CFetchLane>& lane : m_lanes)
        lane->Start();
}

void CRemoteUpdater::Shutdown() {
    {
        // The flag is set under the lock, so a lane either sees it in its wait predicate or is
        // already waiting and is woken by notify_all. Shutdown then joins every lane.
        std::lock_guard hold(m_pendingLock);
        m_bStopped = true;
    }
    m_pendingChanged.notify_all();
    for (const std::unique_ptr<CFetchLane>& lane : m_lanes)
        lane->Join();
}

bool CRemoteUpdater::PostUpdate(uint32_t hostId, const CHostEndpoint& endpoint) {
    std::lock_guard hold(m_pendingLock);
    // A host that is already queued is moved to the front with its new endpoint rather than queued
    // twice. Room is only made for a host that is neither queued nor confirmed.
    const auto queued = std::find_if(m_pending.begin(), m_pending.end(),
                                     [hostId](const Pending& pending) { return pending.hostId == hostId; });
    if (queued != m_pending.end())
        m_pending.erase(queued);
    else if (m_confirmed.count(hostId) == 0)
        MakeRoomForUnconfirmed();
    // Newest entries go to the front, and TakePending searches from the front.
    m_pending.push_front({hostId, endpoint});
    m_pendingChanged.notify_all();
    return true;
}

void CRemoteUpdater::MakeRoomForUnconfirmed() {
    // Runs under PostUpdate's lock, as does ForgetUnanswered below.
    const std::optional<uint32_t> address = AddressGivingWay();
    if (!address)
        return;
    // The newest first: from the back, the first met of the address is its oldest.
    const auto oldest = std::find_if(m_pending.rbegin(), m_pending.rend(), [this, address](const Pending& pending) {
        return pending.endpoint.GetAddress() == *address && m_confirmed.count(pending.hostId) == 0;
    });
    const uint32_t dropped = oldest->hostId;
    m_pending.erase(std::next(oldest).base());
    m_nDropped.fetch_add(1);
    TRACE_INFO_FROM(COutsideInputLine::kUnknownSource, "CRemoteUpdater: too many new hosts waiting; %s gives way\n",
                    CDottedHostId(dropped).Text());
    ForgetUnanswered(dropped);
}

std::optional<uint32_t> CRemoteUpdater::AddressGivingWay() const {
    std::map<uint32_t, size_t> perAddress;
    size_t unconfirmed = 0;
    for (const Pending& pending : m_pending) {
        if (m_confirmed.count(pending.hostId) == 0) {
            ++unconfirmed;
            ++perAddress[pending.endpoint.GetAddress()];
        }
    }
    // The host being posted is not counted yet. With kMaxUnconfirmed unconfirmed entries queued,
    // one is dropped and the new one is pushed, which keeps the count at kMaxUnconfirmed.
    if (unconfirmed < kMaxUnconfirmed)
        return std::nullopt;
    // Of addresses that hold equally many, the one whose host waits longest: met first from the back.
    std::optional<uint32_t> most;
    for (auto pending = m_pending.rbegin(); pending != m_pending.rend(); ++pending) {
        const uint32_t address = pending->endpoint.GetAddress();
        // The comparison is strict, so a tie keeps the address met first from the back. If A and B
        // each have 3 entries and A's host has waited longer, A gives way.
        if (m_confirmed.count(pending->hostId) == 0 && (!most || perAddress[address] > perAddress[*most]))
            most = address;
    }
    return most;
}

size_t CRemoteUpdater::GetPendingCount() const {
    std::lock_guard hold(m_pendingLock);
    return m_pending.size();
}

bool CRemoteUpdater::TakePending(Pending& next) {
    std::unique_lock hold(m_pendingLock);
    auto newest = m_pending.end();
    // Finds the newest entry whose address has no fetch running, so two lanes never fetch from one
    // address at the same time. A stop wins even when work is pending.
    m_pendingChanged.wait(hold, [this, &newest] {
        newest = std::find_if(m_pending.begin(), m_pending.end(), [this](const Pending& pending) {
            return !IsFetchingFrom(pending.endpoint.GetAddress());
        });
        return m_bStopped || newest != m_pending.end();
    });
    if (m_bStopped)
        return false;
    next = *newest;
    m_pending.erase(newest);
    // The entry moves to m_fetching under the same lock, so IsUpdatingLocked always finds the host
    // in one list or the other.
    m_fetching.push_back(next);
    return true;
}

bool CRemoteUpdater::IsFetchingFrom(uint32_t address) const {
    return std::any_of(m_fetching.begin(), m_fetching.end(),
                       [address](const Pending& fetch) { return fetch.endpoint.GetAddress() == address; });
}

void CRemoteUpdater::EndFetch(uint32_t hostId) {
    {
        std::lock_guard hold(m_pendingLock);
        // Removes every fetch entry of the host.
        std::erase_if(m_fetching, [hostId](const Pending& fetch) { return fetch.hostId == hostId; });
    }
    m_nEnded.fetch_add(1);
    // A lane may take an update to the address now.
    m_pendingChanged.notify_all();
    m_fetchEnded.notify_all();
}

bool CRemoteUpdater::WaitUntilUpdated(uint32_t hostId, uint32_t timeoutMs) {
    std::unique_lock hold(m_pendingLock);
    // False on timeout if the host is still queued or being fetched. True at once if it is
    // neither.
    return m_fetchEnded.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [this, hostId] { return !IsUpdatingLocked(hostId); });
}

bool CRemoteUpdater::IsUpdating(uint32_t hostId) const {
    std::lock_guard hold(m_pendingLock);
    return IsUpdatingLocked(hostId);
}

// The caller must hold m_pendingLock.
bool CRemoteUpdater::IsUpdatingLocked(uint32_t hostId) const {
    const auto ofHost = [hostId](const Pending& pending) { return pending.hostId == hostId; };
    return std::any_of(m_fetching.begin(), m_fetching.end(), ofHost) ||
           std::any_of(m_pending.begin(), m_pending.end(), ofHost);
}

bool CRemoteUpdater::IsConfirmed(uint32_t hostId) const {
    std::lock_guard hold(m_pendingLock);
    return m_confirmed.count(hostId) != 0;
}

uint32_t CRemoteUpdater::LossOf(uint32_t hostId) const {
    std::lock_guard hold(m_pendingLock);
    const auto lost = m_lost.find(hostId);
    return lost == m_lost.end() ? 0 : lost->second;
}

void CRemoteUpdater::ForgetUnanswered(uint32_t hostId) {
    if (m_pAdvertise == nullptr)
        return;
    // Resets the host's configuration number before forgetting it, the same reset Fetch uses
    // below.
    m_pAdvertise->SetVerSeq(hostId, 0);
    m_pAdvertise->ForgetHost(hostId);
}

void CRemoteUpdater::RunLane(CRudpClient& client) {
    // A failed update has already made the host's next advertisement ask again.
    for (Pending next{}; TakePending(next);) {
        (void)Fetch(client, next.hostId, next.endpoint);
        // Called for every host a lane takes, whether or not its fetch succeeded, and before
        // EndFetch removes it from m_fetching.
        if (m_pAdvertise != nullptr)
            m_pAdvertise->OnLearningEnded(next.hostId);
        // Only after this can another lane take an update for this address, and only then do
        // waiters see the host as no longer updating.
        EndFetch(next.hostId);
    }
}

bool CRemoteUpdater::UpdateHost(uint32_t hostId, const CHostEndpoint& endpoint) {
    // Fetches on the caller's thread with m_client. The host is not put in m_fetching, so
    // IsUpdating and WaitUntilUpdated do not see this fetch.
    return Fetch(m_client, hostId, endpoint);
}

bool CRemoteUpdater::Fetch(CRudpClient& client, uint32_t hostId, const CHostEndpoint& endpoint) {
    TRACE_INFO_FROM(endpoint.GetAddress(), "CRemoteUpdater::UpdateHost! HostId=%X, Host=%s, Port=%d\n", hostId,
                    CDottedHostId(hostId).Text(), endpoint.GetPort());
    if (hostId == 0)
        return false;
    TRACE_ASSERT(endpoint.GetPort() != 0);
    // Both values are read before the request, so the choices below use the state from before this
    // answer, because TakeAnswer confirms the host.
    const bool confirmed = IsConfirmed(hostId);
    const uint32_t lossId = LossOf(hostId);
    CMessage request(16, 16);
    CMessage reply(16, 16);
    if (!WriteRequest(request, lossId))
        return false;
    const bool answered = client.Request(endpoint, &request, &reply, nullptr, 0);
    // True when a loss is recorded for the host and this answer did not take it.
    const bool lossUntold = answered && TakeAnswer(hostId, lossId, reply);
    if (answered && ApplyConfig(hostId, reply, endpoint)) {
        // The host's next advertisement has it fetched again, and the loss told again.
        if (lossUntold && m_pAdvertise != nullptr)
            m_pAdvertise->SetVerSeq(hostId, 0);
        return true;
    }
    TRACE_ERROR_FROM(endpoint.GetAddress(), "CRemoteUpdater::UpdateHost(%s): Error: Update request failed!\n",
                     CDottedHostId(hostId).Text());
    // A host that was never confirmed and did not answer is forgotten entirely. A confirmed host,
    // or one whose record was refused, is kept, and its reset number makes its next advertisement
    // fetch again.
    if (!confirmed && !answered) {
        ForgetUnanswered(hostId);
        return false;
    }
    if (m_pAdvertise != nullptr)
        m_pAdvertise->SetVerSeq(hostId, 0);
    return false;
}

bool CRemoteUpdater::TakeAnswer(uint32_t hostId, uint32_t lossId, const CTaggedRecord& answer) {
    std::lock_guard hold(m_pendingLock);
    // Any answer confirms the host, even one whose record ApplyConfig later refuses.
    m_confirmed.insert(hostId);
    const auto lost = m_lost.find(hostId);
    if (lost == m_lost.end())
        return false;
    // A loss drawn while the request was on its way is told at the next fetch.
    if (lost->second == lossId && static_cast<uint32_t>(answer.GetIntByTagString(kLossTakenTag)) == lossId) {
        m_lost.erase(lost);
        return false;
    }
    return true;
}

bool CRemoteUpdater::ApplyConfig(uint32_t hostId, const CTaggedRecord& record, const CHostEndpoint& endpoint) {
    HostConfig config;
    // The record is checked before the directory lock is taken, so a refused record changes
    // nothing in the directory.
    if (!ReadHostConfig(record, config)) {
        TRACE_ERROR_FROM(endpoint.GetAddress(), "CRemoteUpdater::ApplyConfig(%s): Error: host configuration refused!\n",
                         CDottedHostId(hostId).Text());
        return false;
    }
    CObjDirWriteLock directory;
    // Without a valid lock nothing is applied, and the call returns false.
    if (!directory.IsValid())
        return false;
    directory->SetHostName(hostId, config.m_name.c_str());
    TRACE_INFO("%s\n", kRule);
    TRACE_INFO("  %d object types\n", static_cast<int>(config.m_types.size()));
    for (const HostConfigType& entry : config.m_types)
        ApplyType(*directory, hostId, entry, endpoint);
    // Runs after every listed type has been applied. NotifyHost follows, once the directory
    // matches the record.
    DropUnlistedTypes(*directory, hostId, config);
    directory->NotifyHost(hostId, config.m_description.c_str());
    return true;
}

void CRemoteUpdater::KillHost(uint32_t hostId, HostGone why) {
    TRACE_INFO("CRemoteUpdater::KillHost %s\n", CDottedHostId(hostId).Text());
    {
        std::lock_guard hold(m_pendingLock);
        // erase returns the number of entries removed, so `answered` is true only for a confirmed
        // host.
        const bool answered = m_confirmed.erase(hostId) != 0;
        if (why != HostGone::Silent) {
            // Any other reason drops a recorded loss, so the next fetch tells none.
            m_lost.erase(hostId);
        } else if (answered) {
            // Only a host that answered had anything of ours to let go, so only its loss is told:
            // a host that advertised and never answered (perhaps forged) leaves nothing behind.
            // Each loss has a number of its own: a host that took the last one does not take this.
            uint32_t& loss = m_lost[hostId];
            // operator[] creates the entry as 0 for a new host. Each draw takes the previous
            // number as its argument.
            loss = RudpDrawUnforeseeable(loss);
        }
        // Drops the host's queued updates. A fetch that is already running is not stopped.
        std::erase_if(m_pending, [hostId](const Pending& pending) { return pending.hostId == hostId; });
    }
    // Wakes WaitUntilUpdated callers, because the host may no longer be queued.
    m_fetchEnded.notify_all();
    {
        CObjDirWriteLock directory;
        if (directory.IsValid())
            directory->UnregisterHost(hostId);
    }
    // The audio system is told after the directory has let the host go and its lock has been
    // released.
    TellAudioSystemHostDied(hostId);
}
