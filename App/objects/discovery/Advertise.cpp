// CAdvertise: the receive loop, the judgement of each advertisement and the silence check.
#include "objects/discovery/Advertise.h"

#include "foundation/OutsideInputLine.h"
#include "objects/directory/HostIdentity.h"
#include "objects/directory/ObjDirLock.h"
#include "objects/directory/ObjectType.h"
#include "objects/discovery/AdvertiseSend.h"
#include "objects/discovery/AdvertisementPacket.h"
#include "objects/interfaces/ApplicationMessages.h"
#include "objects/interfaces/CallHandlingLink.h"
#include "objects/net/DottedHostId.h"
#include "objects/net/OwnAddress.h"
#include "platform/Event.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

TRACE_MODULE_OF(trace_modules::kAdvertise);

namespace {

// Stack size of the thread, bucket count of each per-host hash map, and the pause after a failed
// wait or read.
constexpr uint32_t kStackSize = 8192;
constexpr uint32_t kMapBuckets = 10;
constexpr uint32_t kRetryDelayMs = 100;

// Whether the address and port are this hub's own configuration service.
bool IsOwnServiceAddress(uint32_t address, uint16_t servicePort) {
    // Stays 0 when the directory is invalid or has no configuration service, so then no address
    // counts as this hub's own.
    uint16_t ownPort = 0;
    {
        CObjDirReadLock directory;
        if (!directory.IsValid())
            return false;
        ownPort = directory->GetServicePort(OT_HOST_CONFIG_SERVICE);
    }
    return ownPort != 0 && servicePort == ownPort && IsOwnAddress(address);
}

// Clears the host's mark of a host whose requests failed; whether it was marked.
bool ClearMostlyDead(uint32_t hostId) {
    // Takes the write lock because it may clear the mark; returning true only on an actual change
    // means the application hears of a host's return only once.
    CObjDirWriteLock directory;
    if (!directory.IsValid() || !directory->IsHostMostlyDead(hostId))
        return false;
    directory->SetHostMostlyDead(hostId, false);
    return true;
}

void TellHeardAgain(uint32_t hostId) {
    // If the application cannot be reached, the notice is dropped.
    CCallHandlingAccess application;
    if (application)
        application->PostHostHeardAgain(hostId);
}

}  // namespace

CAdvertise::CAdvertise(uint16_t advertisePort, uint32_t intervalMs)
    : CAppThread(kStackSize, 0, "CAdvertise", 0), m_updater(this), m_nInterval(intervalMs) {
    m_lastAdvSeq.InitHashTable(kMapBuckets);
    m_silence.InitHashTable(kMapBuckets);
    m_hostAddress.InitHashTable(kMapBuckets);
    m_announcedInterval.InitHashTable(kMapBuckets);
    m_verSeq.InitHashTable(kMapBuckets);
    // A failed create or bind is only traced: the object is still built, and its receive loop
    // starts on the unbound socket.
    if (m_socket.Create(false) != 0 || m_socket.Bind(advertisePort, nullptr) != 0)
        TRACE_ERROR("CAdvertise: cannot bind the advertisement port %d!\n", advertisePort);
}

CAdvertise::~CAdvertise() { Shutdown(); }

// The socket is shut after Stop so that a wait in progress returns, Run finds m_bRun zero and
// ends, and Join can complete before the updater is shut down.
void CAdvertise::Shutdown() {
    Stop(0);
    (void)m_socket.Shutdown();
    Join();
    m_updater.Shutdown();
}

uint32_t CAdvertise::Run() {
    TRACE_INFO("CAdvertise::Driver()!\n");
    // The updater runs while the loop runs; Run shuts it down again on leaving.
    m_updater.Start();
    CTickTimer stopwatch;
    CTickTimer turn;
    while (m_bRun != 0) {
        // Waits at most one interval: 0 means timeout, negative a wait error, positive a datagram
        // ready to read.
        const int ready = m_socket.WaitForRead(static_cast<int>(m_nInterval));
        // Checked again after waking, so a datagram arriving during shutdown is not handled.
        if (m_bRun == 0)
            break;
        // Each turn measures the gap since the previous one, so a stall of this hub, or of the
        // whole process, is seen even when datagrams arrive on time.
        ForgetHostsAfterStall(turn.Elapsed());
        turn.Start();
        if (ready == 0) {
            CheckForDownedHosts();
            continue;
        }
        // Pausing after a wait or read error keeps a lasting error from spinning the loop.
        if (ready < 0) {
            TRACE_ERROR("CAdvertise::Driver: WaitForRead failed! GetLastError=%d\n", platform::LastSocketError());
            platform::Sleep(kRetryDelayMs);
        } else if (!ReadAdvertisement()) {
            platform::Sleep(kRetryDelayMs);
        }
        // When advertisements keep coming, the wait never times out, so this timer still runs the
        // silence check once per interval. Example: interval 1000 ms, an advertisement every 300
        // ms: the check runs on the first advertisement after 1000 ms have passed.
        if (stopwatch.Elapsed() > m_nInterval) {
            stopwatch.Start();
            CheckForDownedHosts();
        }
    }
    m_updater.Shutdown();
    TRACE_INFO("CAdvertise::Driver: m_bRun is false! Exiting Thread!\n");
    return 0;
}

bool CAdvertise::ReadAdvertisement() {
    TRACE_INFO_FROM(COutsideInputLine::kUnknownSource, "CAdvertise::ReadAdvertisement()\n");
    AdvertisementPacket::Bytes bytes;
    CInetAddr source;
    // Returns false only for a read error while running; a datagram of the wrong size returns
    // true, so the loop does not pause for it.
    int length = m_socket.ReceiveFrom(&source, bytes, static_cast<int>(sizeof bytes));
    // A datagram larger than an advertisement (its source is known) is one of the wrong size, as
    // is an empty one: neither is a read error.
    if (length < 0 && platform::LastSocketError() == platform::kErrMessageSize)
        length = static_cast<int>(sizeof bytes) + 1;
    // Our own teardown shut the socket: nothing to say.
    if (length < 0 && m_bRun == 0)
        return true;
    HandleAdvertisement(bytes, length, source);
    return length >= 0;
}

// Accepts a datagram only if the read succeeded, its length is exactly the packet size and the
// packet's own validation passes; each refusal is traced against the source address.
bool CAdvertise::Parse(const uint8_t* bytes, int length, const CInetAddr& source, AdvertisementPacket& packet) {
    if (length < 0) {
        TRACE_ERROR_FROM(source.GetAddress(), "CAdvertise::ReadAdvertisement: Read error!\n");
        return false;
    }
    if (length != static_cast<int>(AdvertisementPacket::kSize)) {
        TRACE_ERROR_FROM(
            source.GetAddress(),
            "CAdvertise::ReadAdvertisement: Wrong msg size! Probably software version mismatch. (host=%X)\n",
            source.GetAddress());
        return false;
    }
    // The cast is done only after the length has been checked to equal kSize.
    if (!packet.Parse(*reinterpret_cast<const AdvertisementPacket::Bytes*>(bytes))) {
        TRACE_ERROR_FROM(source.GetAddress(), "CAdvertise::ReadAdvertisement: Not valid! (host=%X)\n",
                         source.GetAddress());
        return false;
    }
    return true;
}

// Order matters: own advertisements are dropped first, queued forgets are applied before Refuse so
// that a forgotten host may come back from a new address, and only accepted hosts are recorded.
void CAdvertise::HandleAdvertisement(const uint8_t* bytes, int length, const CInetAddr& source) {
    AdvertisementPacket packet;
    if (!Parse(bytes, length, source, packet))
        return;
    const uint32_t hostId = packet.m_nHostId;
    if (hostId == GetHostId()) {
        TRACE_INFO_FROM(source.GetAddress(), "CAdvertise::ReadAdvertisement: Ignore our own ads!\n");
        return;
    }
    PruneForgotten();
    if (Refuse(hostId, packet.m_nServicePort, source))
        return;
    // Both previous values are read before anything records this advertisement, so that Judge
    // compares against the state before it.
    const uint32_t previousVerSeq = GetVerSeq(hostId);
    uint32_t last = 0;
    m_lastAdvSeq.Lookup(hostId, last);
    TRACE_INFO_FROM(source.GetAddress(),
                    "CAdvertise::ReadAdvertisement: Host=%X, Port=%d, \n svcPort=%d,AdvSeq = %d, VerSeq=%d (was %d)!\n",
                    source.GetAddress(), source.GetPort(), packet.m_nServicePort, packet.m_nAdvSeq, packet.m_nVerSeq,
                    previousVerSeq);
    // Read before the timer below creates the entry for a new host.
    const bool heardBefore = m_silence.Contains(hostId);
    m_silence[hostId].Start();
    m_announcedInterval[hostId] = packet.m_nInterval;
    // The announced endpoint is what LearnHost, JudgeAnnounced and OnConfigurationFetched check
    // callers against.
    Announce(hostId, {CHostEndpoint(source.GetAddress(), packet.m_nServicePort), packet.m_nInterval});
    if (ClearMostlyDead(hostId))
        TellHeardAgain(hostId);
    Judge(packet, source, heardBefore, last, previousVerSeq);
}

// try_emplace adds a new host; an existing entry is overwritten. The change counter rises for a
// new host or a moved endpoint, not for an interval-only change.
void CAdvertise::Announce(uint32_t hostId, const Announced& announced) {
    std::lock_guard hold(m_announcedLock);
    const auto [entry, isNew] = m_announced.try_emplace(hostId, announced);
    const bool moved = !isNew && entry->second.endpoint != announced.endpoint;
    entry->second = announced;
    if (isNew || moved)
        m_nAnnouncedChanges.fetch_add(1);
}

void CAdvertise::Judge(const AdvertisementPacket& packet, const CInetAddr& source, bool heardBefore, uint32_t last,
                       uint32_t previousVerSeq) {
    const uint32_t hostId = packet.m_nHostId;
    // A restarted host is forgotten and learned anew from this advertisement, its new run's.
    const bool restarted = IsRestart(hostId, last, packet.m_nAdvSeq);
    // Held under m_lossLock, as are the other places that let a host go: CheckForDownedHosts,
    // ForgetHostsAfterStall and OnConfigurationFetched.
    if (restarted) {
        std::lock_guard loss(m_lossLock);
        ForgetRestartedHost(hostId);
    }
    // Set after the restart check, so that the next advertisement is compared with this one.
    SetLastAdvertiseSeq(hostId, packet.m_nAdvSeq);
    // A host new to us (or in a new run) does not know us either: we announce ourselves before we
    // fetch its configuration and ask it anything, so that it never refuses us as unknown.
    if ((restarted || !heardBefore) && m_pAnnouncer != nullptr)
        m_pAnnouncer->AdvertiseNow();
    // The configuration is fetched only on a restart or a changed VerSeq. GetVerSeq gives 0 for a
    // host never fetched, so a new host advertising VerSeq 5 is fetched.
    if (!restarted && packet.m_nVerSeq == previousVerSeq)
        return;
    TRACE_ASSERT(source.GetAddress() != 0);
    // A source address of 0 is asserted against and then skipped, since no endpoint can be made
    // from it.
    if (source.GetAddress() != 0)
        RequestConfiguration(hostId, packet.m_nVerSeq, CHostEndpoint(source.GetAddress(), packet.m_nServicePort));
}

// Case 1: the same sequence repeated. Case 2: the sequence falls by at least kRestartThreshold, or
// falls back to 1. Example: last 3, sequence 1 gives Case 2 through the second condition. For a
// host never heard, last is 0, so any later sequence above 0 is not a restart.
bool CAdvertise::IsRestart(uint32_t hostId, uint32_t last, uint32_t sequence) const {
    if (last == sequence) {
        TRACE_INFO_FROM(hostId, "Advertise: Case 1 Detected host reboot! (host=%s) (%d == %d)\n",
                        CDottedHostId(hostId).Text(), last, sequence);
        return true;
    }
    // A run's first advertisement carries 1: a host heard before that sends it again has restarted,
    // however few advertisements its previous run sent.
    if (last > sequence && (last - sequence >= kRestartThreshold || sequence == 1)) {
        TRACE_INFO_FROM(hostId, "Advertise: Case 2 Detected host reboot! (host=%s)\n", CDottedHostId(hostId).Text());
        return true;
    }
    return false;
}

// Checks run in order and each refusal is counted under its reason. The first accepted address of
// a host id is pinned: later advertisements of that id from another address are refused until
// Prune removes the record.
bool CAdvertise::Refuse(uint32_t hostId, uint16_t servicePort, const CInetAddr& source) {
    if (hostId == 0 || hostId == 0xFFFFFFFF) {
        TRACE_INFO_FROM(source.GetAddress(), "CAdvertise::ReadAdvertisement: Reserved host id %X refused! (host=%X)\n",
                        hostId, source.GetAddress());
        Count(AdvertRefusal::ReservedHostId);
        return true;
    }
    if (servicePort == 0) {
        TRACE_INFO_FROM(source.GetAddress(), "CAdvertise::ReadAdvertisement: No service port! (host=%X)\n",
                        source.GetAddress());
        Count(AdvertRefusal::NoServicePort);
        return true;
    }
    if (IsOwnServiceAddress(source.GetAddress(), servicePort)) {
        TRACE_INFO_FROM(source.GetAddress(),
                        "CAdvertise::ReadAdvertisement: Our own service address under host %s refused!\n",
                        CDottedHostId(hostId).Text());
        Count(AdvertRefusal::OwnServiceAddress);
        return true;
    }
    uint32_t recorded = 0;
    if (m_hostAddress.Lookup(hostId, recorded) && recorded != source.GetAddress()) {
        TRACE_INFO_FROM(source.GetAddress(),
                        "CAdvertise::ReadAdvertisement: Host %s is known at %X, not %X: ignored!\n",
                        CDottedHostId(hostId).Text(), recorded, source.GetAddress());
        Count(AdvertRefusal::OtherAddress);
        return true;
    }
    m_hostAddress[hostId] = source.GetAddress();
    return false;
}

void CAdvertise::Count(AdvertRefusal reason) {
    // Relaxed order is enough: the counters are only read back, not used to order other memory.
    m_refused[static_cast<size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
}

uint32_t CAdvertise::GetRefusedCount(AdvertRefusal reason) const {
    return m_refused[static_cast<size_t>(reason)].load(std::memory_order_relaxed);
}

// Counts the distinct host ids across every per-host map; m_verSeq is read under its lock because
// other threads use it through GetVerSeq and SetVerSeq.
uint32_t CAdvertise::GetTrackedHostCount() const {
    std::vector<uint32_t> hosts;
    auto collect = [&hosts](const auto& map) {
        for (const auto& [hostId, value] : map)
            hosts.push_back(hostId);
    };
    collect(m_lastAdvSeq);
    collect(m_silence);
    collect(m_announcedInterval);
    collect(m_hostAddress);
    {
        CCritSectLock hold(&m_verSeqLock);
        collect(m_verSeq);
    }
    std::sort(hosts.begin(), hosts.end());
    return static_cast<uint32_t>(std::unique(hosts.begin(), hosts.end()) - hosts.begin());
}

// Only queues the id; PruneForgotten removes it at the next advertisement or silence check.
void CAdvertise::ForgetHost(uint32_t hostId) {
    std::lock_guard hold(m_forgetLock);
    m_forgotten.push_back(hostId);
}

// The queue is swapped out under its lock and pruned afterwards, so callers of ForgetHost never
// wait on the pruning.
void CAdvertise::PruneForgotten() {
    std::vector<uint32_t> forgotten;
    {
        std::lock_guard hold(m_forgetLock);
        forgotten.swap(m_forgotten);
    }
    for (const uint32_t hostId : forgotten)
        Prune(hostId);
}

// Removes every per-host record, the announced endpoint (counted as a change) and any held-back
// fetch, so the host's next advertisement is handled as a new host's: heardBefore is false and
// VerSeq 0 forces a fetch.
void CAdvertise::Prune(uint32_t hostId) {
    m_lastAdvSeq.RemoveKey(hostId);
    m_silence.RemoveKey(hostId);
    m_announcedInterval.RemoveKey(hostId);
    m_hostAddress.RemoveKey(hostId);
    {
        std::lock_guard hold(m_announcedLock);
        if (m_announced.erase(hostId) != 0)
            m_nAnnouncedChanges.fetch_add(1);
        m_learnEnded.erase(hostId);
    }
    {
        std::lock_guard hold(m_heldLock);
        m_heldBack.erase(hostId);
    }
    CCritSectLock hold(&m_verSeqLock);
    m_verSeq.RemoveKey(hostId);
}

// Judges a request from a sender not yet known: reserved ids and this hub's own are refused; an
// unannounced host gets an advertisement from us and may answer with its own; otherwise the
// announced host is learned now unless JudgeAnnounced gives a verdict.
UnknownSender CAdvertise::LearnHost(uint32_t hostId, uint32_t address) {
    if (hostId == 0 || hostId == 0xFFFFFFFF || hostId == GetHostId())
        return UnknownSender::Refuse;
    if (!IsAnnounced(hostId)) {
        // A hub that asks us before we heard of it knew our previous run: it learns of this one
        // from our advertisement and answers with its own, from which we learn it.
        if (m_pAnnouncer != nullptr)
            m_pAnnouncer->AdvertiseForRequest();
        return UnknownSender::MayAdvertise;
    }
    CHostEndpoint endpoint;
    if (const std::optional<UnknownSender> verdict = JudgeAnnounced(hostId, address, endpoint))
        return *verdict;
    TRACE_INFO("Advertise: Learning host %s, whose request came before it was known\n", CDottedHostId(hostId).Text());
    static_cast<void>(m_updater.PostUpdate(hostId, endpoint));
    return UnknownSender::BeingLearned;
}

// The announcement is looked up again under the lock, since Prune may have removed it after
// IsAnnounced. A finished learn blocks another one for the longer of the host's and this hub's
// interval. Example: intervals 2000 and 1000 ms, learning ended 1500 ms ago: refused; at 2100 ms
// the endpoint is given out.
std::optional<UnknownSender> CAdvertise::JudgeAnnounced(uint32_t hostId, uint32_t address, CHostEndpoint& endpoint) {
    std::lock_guard hold(m_announcedLock);
    const auto found = m_announced.find(hostId);
    if (found == m_announced.end())
        return UnknownSender::MayAdvertise;
    if (found->second.endpoint.GetAddress() != address)
        return UnknownSender::Refuse;
    if (m_updater.IsUpdating(hostId))
        return UnknownSender::BeingLearned;
    if (const auto ended = m_learnEnded.find(hostId); ended != m_learnEnded.end()) {
        CTickTimer since = ended->second;
        if (since.Elapsed() < std::max(found->second.intervalMs, m_nInterval))
            return UnknownSender::Refuse;
    }
    endpoint = found->second.endpoint;
    return std::nullopt;
}

bool CAdvertise::IsAnnounced(uint32_t hostId) {
    std::lock_guard hold(m_announcedLock);
    return m_announced.count(hostId) != 0;
}

void CAdvertise::OnLearningEnded(uint32_t hostId) {
    std::lock_guard hold(m_announcedLock);
    // Recorded only for a host still announced, so a pruned host leaves no learn-end time behind.
    if (m_announced.count(hostId) != 0)
        m_learnEnded[hostId].Start();
}

// Callers hold m_lossLock. Resetting VerSeq to 0 makes the next comparison with an advertised
// VerSeq ask for the configuration again.
void CAdvertise::ForgetRestartedHost(uint32_t hostId) {
    {
        std::lock_guard hold(m_announcedLock);
        m_learnEnded.erase(hostId);
    }
    LetGo(hostId, HostGone::Restarted);
    SetVerSeq(hostId, 0);
}

// Stops any update the updater has for the host and forgets every fetch recorded for it.
void CAdvertise::LetGo(uint32_t hostId, HostGone why) {
    m_updater.KillHost(hostId, why);
    std::lock_guard hold(m_fetchedLock);
    m_fetchedBy.erase(hostId);
    std::erase(m_fetchedByUnheard, hostId);
}

// Answers from the state before this call: whether the host fetched before, heard or not, and
// whether this nonzero loss id is already recorded. A heard host moves from the unheard list into
// m_fetchedBy; an unheard first fetch joins a list of at most kMostFetchesUnheard, its oldest
// entry dropped.
CAdvertise::PastFetch CAdvertise::RememberFetch(uint32_t hostId, bool heard, uint32_t lossId) {
    std::lock_guard hold(m_fetchedLock);
    const auto fetched = m_fetchedBy.find(hostId);
    const auto unheard = std::find(m_fetchedByUnheard.begin(), m_fetchedByUnheard.end(), hostId);
    const PastFetch past{fetched != m_fetchedBy.end() || unheard != m_fetchedByUnheard.end(),
                         lossId != 0 && fetched != m_fetchedBy.end() && fetched->second == lossId};
    if (heard) {
        if (unheard != m_fetchedByUnheard.end())
            m_fetchedByUnheard.erase(unheard);
        // operator[] makes an entry with loss id 0 when none is given, so the host still counts as
        // having fetched.
        uint32_t& taken = m_fetchedBy[hostId];
        if (lossId != 0)
            taken = lossId;
    } else if (!past.fetched) {
        if (m_fetchedByUnheard.size() == kMostFetchesUnheard)
            m_fetchedByUnheard.pop_front();
        m_fetchedByUnheard.push_back(hostId);
    }
    return past;
}

bool CAdvertise::IsLossTaken(uint32_t hostId, uint32_t lossId) {
    std::lock_guard hold(m_fetchedLock);
    const auto fetched = m_fetchedBy.find(hostId);
    return lossId != 0 && fetched != m_fetchedBy.end() && fetched->second == lossId;
}

void CAdvertise::OnConfigurationFetched(uint32_t hostId, uint32_t address, uint32_t lossId) {
    // Anyone may fetch the configuration: only a host asking from the address its advertisements
    // came from is taken at its word. A host may fetch before its own advertisement is read here:
    // that fetch is remembered among a bounded few, which forged ids can only push out.
    const std::optional<CHostEndpoint> endpoint = AnnouncedEndpoint(hostId);
    // A caller at an address other than the announced one is ignored; an unannounced host passes
    // and is remembered as unheard.
    if (hostId == 0 || hostId == GetHostId() || (endpoint && endpoint->GetAddress() != address))
        return;
    std::unique_lock loss(m_lossLock);
    const PastFetch past = RememberFetch(hostId, endpoint.has_value(), lossId);
    const uint32_t verSeq = GetVerSeq(hostId);
    // A host is let go only when it fetched before, brings a new nonzero loss id, and its
    // configuration has been fetched here. Example: fetches with loss 7 then 7 change nothing; a
    // later one with loss 9 lets it go.
    if (lossId == 0 || past.lossTaken || !past.fetched || verSeq == 0 || !endpoint)
        return;
    TRACE_INFO("Advertise: host %s took this hub for dead and learns it anew: it is let go and learned anew too\n",
               CDottedHostId(hostId).Text());
    ForgetRestartedHost(hostId);
    {
        // The fetch under way is what the host knows of this hub from now on, and its loss taken.
        std::lock_guard hold(m_fetchedLock);
        m_fetchedBy[hostId] = lossId;
    }
    // Keeps ForgetHostsAfterStall from letting the host go a second time for the same loss.
    m_letGoOnTheirWord.insert(hostId);
    // Released before RequestConfiguration, which takes other locks and posts to the application.
    loss.unlock();
    RequestConfiguration(hostId, verSeq, *endpoint);
}

std::optional<CHostEndpoint> CAdvertise::AnnouncedEndpoint(uint32_t hostId) {
    std::lock_guard hold(m_announcedLock);
    const auto found = m_announced.find(hostId);
    if (found == m_announced.end())
        return std::nullopt;
    return found->second.endpoint;
}

// With no application nothing is sent. VerSeq is set before posting, so advertisements repeating
// it do not fetch again; OnUpdateHost resets it to 0 if posting the update fails.
void CAdvertise::RequestConfiguration(uint32_t hostId, uint32_t verSeq, const CHostEndpoint& endpoint) {
    TRACE_INFO_FROM(endpoint.GetAddress(), "Advertise: Detected new host config! (host=%X)\n", hostId);
    CCallHandlingAccess application;
    if (!application || HoldBack(hostId, verSeq, endpoint))
        return;
    SetVerSeq(hostId, verSeq);
    application->PostUpdateHost(this, hostId, endpoint, verSeq);
}

void CAdvertise::SetAnnouncer(CAdvertiseSend* announcer) {
    m_pAnnouncer = announcer;
    std::lock_guard hold(m_heldLock);
    // With no announcer nothing is held back; with one, fetches wait for OnAnnounced.
    m_bAnnounced = announcer == nullptr;
}

bool CAdvertise::HoldBack(uint32_t hostId, uint32_t verSeq, const CHostEndpoint& endpoint) {
    std::lock_guard hold(m_heldLock);
    if (m_bAnnounced)
        return false;
    TRACE_INFO("Advertise: host %s is fetched once we have announced ourselves\n", CDottedHostId(hostId).Text());
    // Overwrites any held fetch of the host, so only its latest VerSeq and endpoint are kept.
    m_heldBack[hostId] = {verSeq, endpoint};
    return true;
}

void CAdvertise::OnAnnounced() {
    std::map<uint32_t, HeldBack> held;
    {
        std::lock_guard hold(m_heldLock);
        m_bAnnounced = true;
        // Swapped out under the lock and requested afterwards, because RequestConfiguration takes
        // m_heldLock again in HoldBack, which now lets each fetch through.
        held.swap(m_heldBack);
    }
    for (const auto& [hostId, fetch] : held)
        RequestConfiguration(hostId, fetch.verSeq, fetch.endpoint);
}

bool CAdvertise::Dispatch(CAppMsg* message) {
    // Any other message, or none, returns false.
    if (message == nullptr || message->GetType() != kUpdateHostMsgType)
        return false;
    OnUpdateHost(*static_cast<CUpdateHostMsg*>(message));
    return true;
}

void CAdvertise::OnUpdateHost(const CUpdateHostMsg& message) {
    if (m_updater.PostUpdate(message.GetHostId(), message.GetEndpoint())) {
        TRACE_INFO("Advertise: UpdateHost OK!\n");
        return;
    }
    TRACE_ERROR_FROM(message.GetHostId(), "Advertise: UpdateHost failed! HostId=%08x\n", message.GetHostId());
    // Resetting VerSeq to 0 makes the host's next advertisement with a nonzero VerSeq ask again.
    SetVerSeq(message.GetHostId(), 0);
}

uint32_t CAdvertise::GetVerSeq(uint32_t hostId) const {
    CCritSectLock hold(&m_verSeqLock);
    // A host with no entry gives 0, the same as one whose configuration is to be fetched anew.
    uint32_t verSeq = 0;
    m_verSeq.Lookup(hostId, verSeq);
    return verSeq;
}

void CAdvertise::SetVerSeq(uint32_t hostId, uint32_t verSeq) {
    CCritSectLock hold(&m_verSeqLock);
    m_verSeq[hostId] = verSeq;
}

void CAdvertise::SetLastAdvertiseSeq(uint32_t hostId, uint32_t sequence) {
    TRACE_INFO("SetLastAdvertiseSeq: host %08x set to %ld\n", hostId, static_cast<long>(sequence));
    m_lastAdvSeq[hostId] = sequence;
}

// Silent hosts are collected first and let go afterwards, because Prune removes entries from
// m_silence, which is being iterated.
void CAdvertise::CheckForDownedHosts() {
    TRACE_INFO("CAdvertise::CheckForDownedHosts\n");
    PruneForgotten();
    const uint32_t limit = GetSilenceLimit();
    struct Silent {
        uint32_t hostId;
        uint32_t elapsed;
    };
    std::vector<Silent> silent;
    for (const auto& [hostId, since] : m_silence) {
        CTickTimer stopwatch = since;
        const uint32_t elapsed = stopwatch.Elapsed();
        if (elapsed > limit)
            silent.push_back({hostId, elapsed});
    }
    std::lock_guard loss(m_lossLock);
    for (const Silent& host : silent) {
        TRACE_INFO("Advertise: Detected downed host! (host=%08x) (%ld > %ld)\n", host.hostId,
                   static_cast<long>(host.elapsed), static_cast<long>(limit));
        LetGo(host.hostId, HostGone::Silent);
        Prune(host.hostId);
    }
}

void CAdvertise::ForgetHostsAfterStall(uint32_t sinceLastTurnMs) {
    std::lock_guard loss(m_lossLock);
    // A host let go on its word since the last turn was let go for this stall's loss already.
    const std::set<uint32_t> letGoOnTheirWord = std::exchange(m_letGoOnTheirWord, {});
    // The stall began at most one interval (and a margin for the work) after the last turn and the
    // last advertisement of this hub, and none left during it.
    const uint32_t turnMs = m_nInterval + kSilenceMarginMs;
    // Example: stallMs 10000 and turnMs 1500 ask HostsSilentFor about 8500 ms of silence.
    const uint32_t stallMs = HubStallOf(sinceLastTurnMs);
    if (stallMs <= turnMs)
        return;
    const std::vector<uint32_t> gone = HostsSilentFor(stallMs - turnMs);
    // What the others sent during the stall waits to be read: their silence counts from now.
    std::vector<uint32_t> heard;
    // Every timer restarts, so the silence check does not take hosts whose advertisements wait
    // unread in the socket for dead.
    for (const auto& [hostId, since] : m_silence)
        heard.push_back(hostId);
    for (const uint32_t hostId : heard)
        m_silence[hostId].Start();
    for (const uint32_t hostId : gone) {
        // Already let go and being learned anew on its own word for this loss.
        if (letGoOnTheirWord.count(hostId) != 0)
            continue;
        TRACE_INFO(
            "Advertise: Back from a stall of %ld ms, which host %08x has taken for a death: it is learned anew\n",
            static_cast<long>(stallMs), hostId);
        LetGo(hostId, HostGone::Silent);
        Prune(hostId);
    }
}

uint32_t CAdvertise::HubStallOf(uint32_t sinceLastTurnMs) {
    // The longest gap, not the time since the last advertisement: after a stall of the whole
    // process the sender may advertise once before this thread runs.
    if (m_pAnnouncer == nullptr)
        return sinceLastTurnMs;
    // The smaller of the two gaps gives the stall, so one advertisement sent before this thread
    // ran does not shorten it.
    return std::min(sinceLastTurnMs, m_pAnnouncer->TakeLongestGap());
}

std::vector<uint32_t> CAdvertise::HostsSilentFor(uint32_t silentMs) const {
    std::vector<uint32_t> gone;
    for (const auto& [hostId, intervalMs] : m_announcedInterval) {
        // The host looks for silent hubs once an interval: past its limit and one more interval,
        // it has looked.
        if (silentMs > SilenceLimitOf(intervalMs) + intervalMs)
            gone.push_back(hostId);
    }
    return gone;
}
