// CRemoteUpdater: the pump "CRemoteUpdater", which fetches the host configuration record of a hub
// that is new or changed its configuration and brings the object directory in line with it, and
// which removes a hub that restarted or fell silent.
//
// The work is bounded whatever other hubs announce: one pending update per host, at most
// kMaxUnconfirmed pending hosts that have never answered (the oldest gives way), and the newest
// announcement fetched first. Every fetch, a first contact too, has the client's default tries
// and time-out, so that a hub that answers slowly is still learned. A host that never answers is
// forgotten by the receiver too.
//
// Threading and lifetime: owned by the advertisement receiver, whose thread starts the pump and
// stops it (Shutdown) as it ends. PostUpdate may be called from any thread (the application
// pump); UpdateHost and ApplyConfig run on the updater's thread, so updates are applied one after
// another; KillHost runs on the receiver thread, or on the configuration service's when a host
// tells that it took this hub for dead. Both take the directory's write lock. The pending list and
// the sets of hosts that answered and that were let go as silent are guarded by m_pendingLock. The
// pool outlives the pump's thread: the destructor shuts the pump down first.
#pragma once

#include "foundation/Message.h"
#include "foundation/MessagePump.h"
#include "objects/net/HostEndpoint.h"
#include "objects/rudp/RudpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

class CAdvertise;

// Why this hub lets a host go. Silent: it fell silent past its limit, or this hub was away past the
// host's (the host lived on and took this hub for dead). Restarted: it began a new run, or told
// this hub that it had taken it for dead; either way it holds nothing of this hub's any more.
enum class HostGone { Silent, Restarted };

// The wake of the updater's pump: a pending update waits.
class CRemoteUpdateMsg : public CAppMsg {
public:
    static constexpr int32_t kType = 11;

    CRemoteUpdateMsg() : CAppMsg(kType) {}
};

class CRemoteUpdater final : public CMessagePump, public CMsgTarget {
public:
    static constexpr uint32_t kRequestTimeoutMs = 1000;
    static constexpr size_t kMaxUnconfirmed = 16;
    // The fields of a configuration request: the asking hub's id, and 1 when the asking hub took
    // the asked one for dead since it last learned it.
    static constexpr const char* kAskerTag = "H_ID";
    static constexpr const char* kLostTag = "LOST";

    // The receiver (may be null) is told to forget a host's VerSeq when its update fails, and
    // when each update has ended.
    explicit CRemoteUpdater(CAdvertise* advertise);
    ~CRemoteUpdater() override;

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
    bool Dispatch(CAppMsg* message) override;
    // Asks the host's configuration service for its record and applies it; false when the host id
    // is 0, the request fails or the record is refused. The request names this hub (kAskerTag),
    // and tells a host let go as silent (kLostTag) that this hub took it for dead, until it has
    // answered once: a host that lived on through that lets go of what it held with this hub.
    [[nodiscard]] bool UpdateHost(uint32_t hostId, const CHostEndpoint& endpoint);
    // Removes the host and its objects from the directory and tells the audio system. Any thread.
    void KillHost(uint32_t hostId, HostGone why);
    // Stops the pump, waits for it and gives what is still queued back to the pool.
    void Shutdown();

    // Brings the directory's view of the host in line with its record: its name, its service
    // addresses (the endpoint's address with the announced ports), a proxy for every object it
    // lists that is new, and the removal of every object it no longer lists, also of the types it
    // no longer lists at all. False, with the
    // directory untouched, for a record that is refused.
    [[nodiscard]] static bool ApplyConfig(uint32_t hostId, const CTaggedRecord& record, const CHostEndpoint& endpoint);

private:
    struct Pending {
        uint32_t hostId;
        CHostEndpoint endpoint;
    };

    // Takes the newest pending update and marks it under way; false when none waits.
    [[nodiscard]] bool TakePending(Pending& next);
    // The update under way has ended: whoever waits on it is woken.
    void EndFetch();
    // Drops the oldest pending host that never answered, when the cap is reached.
    void MakeRoomForUnconfirmed();
    // Forgets a host that never answered or gave way, here and in the receiver.
    void ForgetUnanswered(uint32_t hostId);
    [[nodiscard]] bool IsConfirmed(uint32_t hostId) const;
    [[nodiscard]] bool IsLost(uint32_t hostId) const;
    // IsUpdating with m_pendingLock held.
    [[nodiscard]] bool IsUpdatingLocked(uint32_t hostId) const;
    void PostWake();

    CAdvertise* const m_pAdvertise;
    TMessagePool<CRemoteUpdateMsg> m_pool;
    CRudpClient m_client{"RemoteUpdater", kRequestTimeoutMs};
    mutable std::mutex m_pendingLock;
    std::deque<Pending> m_pending;   // guarded by m_pendingLock; the newest first
    std::set<uint32_t> m_confirmed;  // guarded by m_pendingLock: hosts that answered
    std::set<uint32_t> m_lost;       // guarded by m_pendingLock: hosts let go as silent, not asked since
    bool m_bWakePosted = false;      // guarded by m_pendingLock
    uint32_t m_nFetching = 0;        // guarded by m_pendingLock: the host under way, 0 for none
    std::condition_variable m_fetchEnded;
    std::atomic<uint32_t> m_nDropped{0};
};
