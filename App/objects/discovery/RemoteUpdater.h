// CRemoteUpdater: the fetch lanes "CRemoteUpdater", which fetch the host configuration record of
// a hub that is new or changed its configuration and bring the object directory in line with it,
// and which remove a hub that restarted or fell silent.
//
// The work is bounded whatever other hubs announce: one pending update per host, at most
// kMaxUnconfirmed pending hosts that have never answered (the oldest at the address that holds
// most of them gives way, so that hosts announced from one address, under however many host ids,
// push out only their own), and the newest announcement fetched first. Every fetch, a first
// contact too, has the client's default tries and time-out, so that a hub that answers slowly is
// still learned. A host that never answers is forgotten by the receiver too. Up to kFetchLanes
// fetches run at once, at most one to each address: hosts that never answer, under however many
// host ids, hold at most one lane per address they announce from, and a new hub at another
// address is fetched at once rather than behind them. (Hosts announced each from an address of
// its own, as many as the lanes, that never answer hold every lane for a fetch's time.)
//
// Threading and lifetime: owned by the advertisement receiver, whose thread starts the lanes and
// stops them (Shutdown) as it ends. PostUpdate may be called from any thread (the application
// pump); each lane runs its fetches and their ApplyConfig on its own thread, one host per lane;
// KillHost runs on the receiver thread, or on the configuration service's when a host tells that
// it took this hub for dead. Both take the directory's write lock. The pending list, the fetches
// under way, the hosts that answered and the losses of the hosts let go as silent are guarded by
// m_pendingLock. The destructor shuts the lanes down first.
#pragma once

#include "foundation/Message.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class CAdvertise;
class CFetchLane;

// Why this hub lets a host go. Silent: it fell silent past its limit, or this hub was away past the
// host's (the host lived on and took this hub for dead). Restarted: it began a new run, or told
// this hub that it had taken it for dead; either way it holds nothing of this hub's any more.
enum class HostGone { Silent, Restarted };

class CRemoteUpdater final {
public:
    static constexpr uint32_t kRequestTimeoutMs = 1000;
    static constexpr size_t kMaxUnconfirmed = 16;
    static constexpr size_t kFetchLanes = 4;
    // The fields of a configuration request: the asking hub's id, and 1 when the asking hub took
    // the asked one for dead since it last learned it, with the number of that loss (drawn when
    // the host was let go, so that only a host that read the request knows it).
    static constexpr const char* kAskerTag = "H_ID";
    static constexpr const char* kLostTag = "LOST";
    static constexpr const char* kLossTag = "LSID";
    // The field of an answer that names the asker's loss which the answering hub has taken, its
    // proof that the word was heard.
    static constexpr const char* kLossTakenTag = "LTKN";

    // The receiver (may be null) is told to forget a host's VerSeq when its update fails, and
    // when each update has ended.
    explicit CRemoteUpdater(CAdvertise* advertise);
    ~CRemoteUpdater();
    CRemoteUpdater(const CRemoteUpdater&) = delete;
    CRemoteUpdater& operator=(const CRemoteUpdater&) = delete;

    // Starts the lanes; once.
    void Start();

    // Queues an update of the host, whose configuration service is at the endpoint, ahead of
    // the others; a host already queued keeps its one place, with the newer endpoint.
    [[nodiscard]] bool PostUpdate(uint32_t hostId, const CHostEndpoint& endpoint);
    // Waits, at most timeoutMs, until no update of the host is queued or under way; true when
    // none is. Any thread.
    [[nodiscard]] bool WaitUntilUpdated(uint32_t hostId, uint32_t timeoutMs);
    // Whether an update of the host is queued or under way. Any thread.
    [[nodiscard]] bool IsUpdating(uint32_t hostId) const;
    // Hosts waiting for their update, and updates dropped because too many hosts that never
    // answered were waiting.
    size_t GetPendingCount() const;
    uint32_t GetDroppedCount() const { return m_nDropped.load(); }
    // Fetches ended so far (counted once whoever waits on them can see it). Any thread.
    [[nodiscard]] uint32_t GetEndedCount() const { return m_nEnded.load(); }
    // Fetches the host's record as a lane does (see Fetch), on the calling thread with the
    // updater's own client.
    [[nodiscard]] bool UpdateHost(uint32_t hostId, const CHostEndpoint& endpoint);
    // Removes the host and its objects from the directory and tells the audio system. Any thread.
    void KillHost(uint32_t hostId, HostGone why);
    // Stops the lanes and waits for them (each ends its fetch under way first); what is still
    // pending stays unfetched.
    void Shutdown();

    // Brings the directory's view of the host in line with its record: its name, its service
    // addresses (the endpoint's address with the announced ports), a proxy for every object it
    // lists that is new, and the removal of every object it no longer lists, also of the types it
    // no longer lists at all. False, with the
    // directory untouched, for a record that is refused.
    [[nodiscard]] static bool ApplyConfig(uint32_t hostId, const CTaggedRecord& record, const CHostEndpoint& endpoint);

private:
    friend class CFetchLane;

    struct Pending {
        uint32_t hostId;
        CHostEndpoint endpoint;
    };

    // A lane's loop: takes a pending update it may fetch, fetches it and ends it, until Shutdown.
    void RunLane(CRudpClient& client);
    // Asks the host's configuration service for its record with the client and applies it; false
    // when the host id is 0, the request fails or the record is refused. The request names this
    // hub (kAskerTag), and tells a host let go as silent that this hub took it for dead (kLostTag,
    // kLossTag): a host that lived on through that lets go of what it held with this hub. The
    // word is said again, at the host's next advertisement, until an answer names the loss as
    // taken (kLossTakenTag): an answer that came proves nothing, as the host takes the word only
    // once this hub's acceptance of it arrives, and that may be lost.
    [[nodiscard]] bool Fetch(CRudpClient& client, uint32_t hostId, const CHostEndpoint& endpoint);
    // The host answered the request that told of the loss (0: none): it is confirmed, and its loss
    // forgotten when the answer names it taken; whether a loss is still to be told.
    [[nodiscard]] bool TakeAnswer(uint32_t hostId, uint32_t lossId, const CTaggedRecord& answer);
    // Waits for the newest pending update to an address with no fetch under way and marks it
    // under way; false once the lanes stop.
    [[nodiscard]] bool TakePending(Pending& next);
    // The fetch of the host has ended: whoever waits on it is woken.
    void EndFetch(uint32_t hostId);
    // Drops a pending host that never answered, when the cap is reached: the oldest of those at
    // the address that holds most of them.
    void MakeRoomForUnconfirmed();
    // The address whose pending host gives way, if the cap is reached; m_pendingLock held.
    [[nodiscard]] std::optional<uint32_t> AddressGivingWay() const;
    // Forgets a host that never answered or gave way, here and in the receiver.
    void ForgetUnanswered(uint32_t hostId);
    [[nodiscard]] bool IsConfirmed(uint32_t hostId) const;
    // The loss to tell the host of: the number drawn when it was last let go as silent, 0 when
    // none is to be told.
    [[nodiscard]] uint32_t LossOf(uint32_t hostId) const;
    // IsUpdating with m_pendingLock held.
    [[nodiscard]] bool IsUpdatingLocked(uint32_t hostId) const;
    // Whether a fetch to the address is under way; m_pendingLock held.
    [[nodiscard]] bool IsFetchingFrom(uint32_t address) const;

    CAdvertise* const m_pAdvertise;
    CRudpClient m_client{"RemoteUpdater", kRequestTimeoutMs};  // UpdateHost's
    mutable std::mutex m_pendingLock;
    std::deque<Pending> m_pending;    // guarded by m_pendingLock; the newest first
    std::vector<Pending> m_fetching;  // guarded by m_pendingLock: the fetches under way
    std::set<uint32_t> m_confirmed;   // guarded by m_pendingLock: hosts that answered
    // Guarded by m_pendingLock: the loss of each host that answered, then was let go as silent, and
    // has not shown it took it; bounded by the hosts that answered.
    std::map<uint32_t, uint32_t> m_lost;
    bool m_bStopped = false;                   // guarded by m_pendingLock
    std::condition_variable m_pendingChanged;  // a pending update came, or the lanes stop
    std::condition_variable m_fetchEnded;
    std::atomic<uint32_t> m_nDropped{0};
    std::atomic<uint32_t> m_nEnded{0};
    std::vector<std::unique_ptr<CFetchLane>> m_lanes;
};
