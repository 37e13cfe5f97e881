// CAdvertise: the thread "CAdvertise", which listens for the other hubs' advertisements and judges
// each: a host that is new or announces a new configuration is handed to the host-configuration
// updater (through the application pump), a host that restarted or fell silent is removed.
//
// Threading and lifetime: created by the host discovery with the service-port registry and
// started at once; Shutdown (from another thread) stops the loop, wakes its socket wait and joins
// the thread, which stops the updater as it ends. The announcer is set before Start and outlives
// the thread. The receiver thread owns the sequence and silence maps; the VerSeq map is also
// written from the application pump (OnUpdateHost) and the updater's lanes, so every access to it
// takes m_verSeqLock. The object must outlive every CUpdateHostMsg posted to it: the application
// pump is stopped before the receiver is destroyed.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/CritSect.h"
#include "foundation/HashMap.h"
#include "foundation/MessageTarget.h"
#include "foundation/TickTimer.h"
#include "objects/discovery/RemoteUpdater.h"
#include "objects/net/InetAddr.h"
#include "objects/net/InetSocket.h"
#include "objects/services/HostDiscovery.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class CAdvertiseSend;
class CUpdateHostMsg;
class AdvertisementPacket;

// Why an advertisement was refused; each reason is traced and counted.
enum class AdvertRefusal {
    // A host id that names no hub (0 or 0xFFFFFFFF).
    ReservedHostId,
    // No configuration service port.
    NoServicePort,
    // This hub's own configuration service address under another host id.
    OwnServiceAddress,
    // A host id known at another address, until that host has gone down by silence.
    OtherAddress,
};
inline constexpr size_t kAdvertRefusalCount = 4;

class CAdvertise final : public CAppThread, public CMsgTarget {
public:
    // A host whose sequence falls back by at least this much has restarted.
    static constexpr uint32_t kRestartThreshold = 4;
    // A host is down after three of this receiver's intervals plus this margin without a word.
    static constexpr uint32_t kSilentIntervals = 3;
    static constexpr uint32_t kSilenceMarginMs = 500;
    // Hosts remembered as having fetched this hub's configuration before their advertisement was
    // read here (a forged id may be one of them).
    static constexpr size_t kMostFetchesUnheard = 64;
    // Binds the socket to the advertisement port on every local address (port 0: any free port).
    CAdvertise(uint16_t advertisePort, uint32_t intervalMs);
    ~CAdvertise() override;

    bool IsListening() const { return m_socket.IsOpen(); }
    // The sender that announces this hub (set before Start, with its first-advertisement call
    // pointed at OnAnnounced): a host heard new or restarted is answered at once with an
    // advertisement (one an interval at most, see CAdvertiseSend::AdvertiseNow), so that it knows
    // this hub before this hub asks it anything; and no host's configuration is fetched
    // (whereupon this hub asks it things) before this hub's first advertisement has left. Without
    // one, configurations are fetched at once.
    void SetAnnouncer(CAdvertiseSend* announcer);
    // This hub's first advertisement has left: fetches the configurations held back. Any thread.
    void OnAnnounced();
    // Stops the loop, wakes its wait and waits for the thread (and so the updater) to end.
    void Shutdown();

    // The application pump's delivery of a CUpdateHostMsg; other messages are ignored.
    bool Dispatch(CAppMsg* message) override;
    // Hands the host to the updater; when that fails, forgets its VerSeq so that its next
    // advertisement tries again.
    void OnUpdateHost(const CUpdateHostMsg& message);

    // The configuration number last taken from the host, 0 when none.
    uint32_t GetVerSeq(uint32_t hostId) const;
    void SetVerSeq(uint32_t hostId, uint32_t verSeq);
    void SetLastAdvertiseSeq(uint32_t hostId, uint32_t sequence);

    // Judges one received datagram of `length` bytes (the receive result: below 0 when the
    // receive failed) from `source`; the receiver thread's work, callable before it starts.
    void HandleAdvertisement(const uint8_t* bytes, int length, const CInetAddr& source);
    // Removes every host silent for longer than the limit; the receiver thread's work.
    void CheckForDownedHosts();
    // The loop turns again after this long since its last turn: when this hub stalled (its
    // process stopped, its machine paused) for longer than a host takes to declare a silent hub
    // down and look again, that host has surely declared this hub down and let go of everything
    // it held for it. Such a host is removed here too, as a downed host is, so that this hub lets
    // go of the same, and is learned anew from its next advertisement, as a restarted hub learns
    // it. The others' silence is counted from the end of the stall, as what they sent during it
    // waits to be read. Only a stall of the whole hub counts: the receiver thread alone held up (a
    // lock wait, no processor) while the announcer kept advertising was taken for dead by no host,
    // so the stall is the shorter of this time and the announcer's longest gap between
    // advertisements over it. The receiver thread's work, before it reads what came during the stall.
    void ForgetHostsAfterStall(uint32_t sinceLastTurnMs);

    // A host fetched this hub's configuration from the address (host order), telling of a loss
    // (lossId, 0 when none): the number of its word that it took this hub for dead since it last
    // learned it. A request from any address but the one the host's advertisements came from is
    // passed over. A host that fetched it before (since this hub last let it go) and took this hub
    // for dead has let go of everything it held with this hub while this hub lived on (stalled for
    // less than this hub's own stall check tells, or cut off): this hub lets go of the same, as it
    // does when a host restarts, and learns the host anew at once. Each loss is taken once,
    // whether it lets the host go or not: the host tells of it again until it learns that it was
    // taken (IsLossTaken), and its words of a loss taken are plain fetches. The configuration
    // service's thread: before it answers, or, when the host tells of a loss, as it reads the
    // host's acceptance of the answer, which proves that the host asked (before the host, which
    // learns this hub from the answer, has asked it anything else).
    void OnConfigurationFetched(uint32_t hostId, uint32_t address, uint32_t lossId);
    // Whether the host's word of the loss was taken since this hub last let the host go. Any thread.
    [[nodiscard]] bool IsLossTaken(uint32_t hostId, uint32_t lossId);

    CRemoteUpdater& GetUpdater() { return m_updater; }
    // Advertisements refused for the reason so far; any thread may read.
    uint32_t GetRefusedCount(AdvertRefusal reason) const;
    // Hosts this receiver keeps anything of (sequence, silence, interval, address or VerSeq).
    uint32_t GetTrackedHostCount() const;
    // Drops everything kept of the host; the updater's call for a host that never answered
    // (any thread: the receiver thread applies it before its next advertisement).
    void ForgetHost(uint32_t hostId);
    // A hub whose request came before it was known: when its advertisements came from the
    // address, its configuration is fetched now by the updater (ahead of the others, once however
    // many requests ask) rather than at its next advertisement, and it is being learned until the
    // fetch ends; the caller does not wait. A hub whose learning ended (and which is still unknown
    // to the caller) is not fetched so again within its advertisement interval (this receiver's,
    // when that is longer): its requests are refused until then. A hub not heard yet may still
    // advertise: its requests may wait, and this hub asks to be announced (see
    // CAdvertiseSend::AdvertiseForRequest). Any thread.
    UnknownSender LearnHost(uint32_t hostId, uint32_t address);
    // The updater's learning (a fetch) of the host has ended. Any thread.
    void OnLearningEnded(uint32_t hostId);
    // How many times a host was announced anew (heard first, or from another endpoint) or
    // forgotten so far. Any thread.
    [[nodiscard]] uint32_t GetAnnouncedChanges() const { return m_nAnnouncedChanges.load(); }
    uint32_t GetSilenceLimit() const { return SilenceLimitOf(m_nInterval); }
    // The limit of a receiver with the interval: three intervals and the margin.
    static uint32_t SilenceLimitOf(uint32_t intervalMs) { return intervalMs * kSilentIntervals + kSilenceMarginMs; }

protected:
    uint32_t Run() override;

private:
    // Checks the size and the seals of a received datagram and reads it into the packet.
    [[nodiscard]] static bool Parse(const uint8_t* bytes, int length, const CInetAddr& source,
                                    AdvertisementPacket& packet);
    // The refusal that applies to a parsed advertisement from source, if any.
    [[nodiscard]] bool Refuse(uint32_t hostId, uint16_t servicePort, const CInetAddr& source);
    void Count(AdvertRefusal reason);
    // Drops every per-host entry of the host (receiver thread).
    void Prune(uint32_t hostId);
    // LearnHost's verdict on an announced host; none when its configuration is to be fetched now,
    // from the endpoint it announced.
    [[nodiscard]] std::optional<UnknownSender> JudgeAnnounced(uint32_t hostId, uint32_t address,
                                                              CHostEndpoint& endpoint);
    // Whether the host's advertisements have been heard (and it is not forgotten).
    [[nodiscard]] bool IsAnnounced(uint32_t hostId);
    // Applies the ForgetHost calls made since the last time (receiver thread).
    void PruneForgotten();
    // Reads and judges the datagram waiting; false when the receive failed (to be tried again
    // after a pause).
    bool ReadAdvertisement();
    // Acts on an accepted advertisement: a restart, an announcement of this hub to a host new to
    // it, a configuration to fetch.
    void Judge(const AdvertisementPacket& packet, const CInetAddr& source, bool heardBefore, uint32_t last,
               uint32_t previousVerSeq);
    // Whether an advertisement with the sequence, after the last one heard, is a new run's.
    bool IsRestart(uint32_t hostId, uint32_t last, uint32_t sequence) const;
    // How long the whole hub stalled at most, the receiver having turned last this long ago.
    uint32_t HubStallOf(uint32_t sinceLastTurnMs);
    // The hosts that have surely declared this hub down once it has been silent this long.
    std::vector<uint32_t> HostsSilentFor(uint32_t silentMs) const;
    // Forgets what the host had and removes its objects (a restart). Any thread, m_lossLock held.
    void ForgetRestartedHost(uint32_t hostId);
    // Removes the host's objects, and forgets that it fetched this hub's configuration. Any
    // thread, m_lossLock held.
    void LetGo(uint32_t hostId, HostGone why);
    // What a host's fetch found remembered: whether it had fetched before, and whether the loss
    // it tells of was taken already.
    struct PastFetch {
        bool fetched = false;
        bool lossTaken = false;
    };
    // Remembers that the host fetched this hub's configuration, among the hosts heard (with the
    // loss it tells of, taken) or the few not heard yet. Any thread.
    PastFetch RememberFetch(uint32_t hostId, bool heard, uint32_t lossId);
    // The configuration service the host's advertisements announced, if any.
    [[nodiscard]] std::optional<CHostEndpoint> AnnouncedEndpoint(uint32_t hostId);
    void RequestConfiguration(uint32_t hostId, uint32_t verSeq, const CHostEndpoint& endpoint);
    // Keeps the fetch for OnAnnounced while this hub has not announced itself; true when kept.
    bool HoldBack(uint32_t hostId, uint32_t verSeq, const CHostEndpoint& endpoint);

    // What a host's advertisements announced, for LearnHost.
    struct Announced {
        CHostEndpoint endpoint;
        uint32_t intervalMs = 0;
    };
    struct HeldBack {
        uint32_t verSeq = 0;
        CHostEndpoint endpoint;
    };

    // Keeps what the host's advertisement announced (receiver thread).
    void Announce(uint32_t hostId, const Announced& announced);

    InetSocket m_socket;
    CRemoteUpdater m_updater;
    const uint32_t m_nInterval;
    // Owned by the receiver thread.
    THashMap<uint32_t, uint32_t> m_lastAdvSeq;
    THashMap<uint32_t, CTickTimer> m_silence;
    THashMap<uint32_t, uint32_t> m_announcedInterval;
    // The address each host's advertisements come from, recorded at first contact.
    THashMap<uint32_t, uint32_t> m_hostAddress;
    std::atomic<uint32_t> m_refused[kAdvertRefusalCount] = {};
    std::mutex m_forgetLock;
    std::vector<uint32_t> m_forgotten;  // guarded by m_forgetLock
    // What each host announced, for LearnHost; written by the receiver thread, as m_hostAddress
    // is.
    std::mutex m_announcedLock;
    std::map<uint32_t, Announced> m_announced;     // guarded by m_announcedLock
    std::atomic<uint32_t> m_nAnnouncedChanges{0};  // counted after each change of m_announced's hosts
    // When the learning of each announced host last ended; an entry goes with the host, or with
    // its run when it restarts.
    std::map<uint32_t, CTickTimer> m_learnEnded;  // guarded by m_announcedLock
    CAdvertiseSend* m_pAnnouncer = nullptr;
    std::mutex m_heldLock;
    bool m_bAnnounced = true;                 // guarded by m_heldLock
    std::map<uint32_t, HeldBack> m_heldBack;  // guarded by m_heldLock
    // Every let-go of a host runs under it, one at a time: its silence, its restart, this hub's
    // stall check (all the receiver thread) and its word that it took this hub for dead (the
    // configuration service's thread). Back from a long stall, the stall check and the host's
    // word both let it go for the one loss, in either order: whichever comes second sees what the
    // first did, so that the host is let go once and its fetch since is remembered, and its word
    // of a later loss is taken.
    std::mutex m_lossLock;
    // Hosts let go on their word since the receiver thread's last turn; guarded by m_lossLock.
    std::set<uint32_t> m_letGoOnTheirWord;
    // The hosts heard that fetched this hub's configuration since this hub last let them go, each
    // with the last loss of its that was taken (0: none); guarded by m_fetchedLock.
    std::mutex m_fetchedLock;
    std::map<uint32_t, uint32_t> m_fetchedBy;
    // Hosts not heard yet when they fetched, oldest first, at most kMostFetchesUnheard; guarded by
    // m_fetchedLock.
    std::deque<uint32_t> m_fetchedByUnheard;
    mutable CCritSect m_verSeqLock;
    THashMap<uint32_t, uint32_t> m_verSeq;  // guarded by m_verSeqLock
};
