// CRudpReplySender: sends the replies of this hub's services with acknowledgement, so that a
// service thread goes straight back to its next request instead of waiting for the requester's
// acknowledgement. Every try of a reply leaves from the port of its route (the service endpoint
// it answers for): the first at once, on the thread that hands the reply over, the others from
// the sender's thread when a try runs out, by the same retry table and wire as any acknowledged
// R/UDP send. The service endpoint hands the acknowledgements it reads to Acknowledge.
//
// Every reply has all the table's tries, the first reply to a new destination too, and each
// reply its own: one that runs out of them is given up alone and costs no other reply to its
// destination (address and reply port). Transaction ids are drawn at random, so that an
// acknowledgement proves its sender received the reply; it vouches for the destination's address
// (kProvenForMs). What destinations can make the sender hold is bounded. Each has a window of
// kWindowPerDestination unacknowledged replies, so that one lost datagram holds up its own
// exchange and not those behind it. Behind its window a destination whose address is vouched
// for may have kMaxQueuedPerDestination more waiting, kMaxOutstanding in all. The replies to
// addresses that never acknowledged (perhaps forged sources) wait for no room and share
// kMaxUnproven places: when all are taken the oldest such reply of the lowest rank gives its
// place to the newest, so no flood of them takes a place from a destination that acknowledges,
// and none draws more than the table's tries. An address that let a reply go unacknowledged (its
// tries ran out or its place was taken) is remembered as silent, kMaxSilent of them for
// kProvenForMs; a heard address is one of a peer this hub has heard of (CRudpHeardPeers: a
// learned host's, one it asks, one whose request passed the sender check). The ranks, lowest
// first: replies to silent addresses never heard, to silent heard ones, to other addresses never
// heard, to other heard ones; a reply of a lower rank takes no place from the last (it is not sent
// when every place is theirs). So a stranger that asks from a few addresses and never
// acknowledges takes no place from a new requester's reply, one that asks from ever new (forged)
// addresses none from a heard requester's, and one that forges a heard address soon asks from a
// silent one; each requester's first try may be lost as any other's. What a reply held is freed
// when it is acknowledged or given up.
//
// An acknowledgement settles a reply; whether it counts as delivered depends on the reply's
// RudpDelivery (below). A reply given up (no try acknowledged, or its place taken) counts as not
// delivered, yet its asker may have taken it and lost every acknowledgement: silence proves
// nothing, and nothing may be undone on it. Whoever hands a reply over may ask to be told which
// became of it (RudpReplyOutcome); a word that costs others is taken only once its asker
// accepted the reply (RudpDelivery::Taken), which proves that the asker sent the request.
//
// The thread sleeps until the next try is due; with nothing in flight, for a first try's time
// while replies go out (so that a reply handed over meanwhile need not wake it), and without limit
// once a first try's time passed without one. A reply handed over wakes it only when its next try
// is due before the thread wakes.
//
// Threading: the owner starts and stops it; Send and Acknowledge may be called from any thread.
// The table of destinations is guarded by m_lock, which is never held while sending or telling an
// outcome. Send never tells an outcome, not even of a reply it gave up to make room: the
// sender's thread tells those.
// RudpSendReply reaches the process's sender from any thread.
#pragma once

#include "foundation/AppThread.h"
#include "foundation/Message.h"
#include "objects/net/InetAddr.h"
#include "objects/rudp/RudpReplyRoute.h"
#include "platform/Event.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CRudpServer;

// Told once which became of a reply that was handed over: delivered or not, as its RudpDelivery
// counts it. Called off every lock of the sender: on the thread that read the reply's
// acknowledgement (the thread of the endpoint it left from), or on the sender's thread when the
// reply was given up; never on a thread that hands a reply over, never for a reply that Send
// refused, nor once the sender has stopped. It must not wait: what takes time is posted on.
using RudpReplyOutcome = std::function<void(bool delivered)>;

// Which acknowledgements count a reply as delivered. Acknowledged: an "A" to any try, or an "N" to
// a try after the first; such an "N" answers a copy that came after the asker took an earlier
// one (whose "A" was lost), or after the asker stopped waiting without taking any (the first tries
// lost), which the sender cannot tell apart (nor from a refusal of the first try that comes back
// after the second went out); only an "N" to the first try, before which no copy went, shows a
// reply that its destination did not take. So delivered says that the reply reached its
// destination's address, not that the asker took it. Taken: an "A" alone, which only
// the endpoint that waits under the reply's slot and cookie gives, so that it proves the asker
// sent the request and took the reply; every "N" counts as not delivered (any endpoint refuses a
// reply it did not wait for, a reply to a request forged from its address included).
enum class RudpDelivery { Acknowledged, Taken };

class CRudpReplySender : public CAppThread {
public:
    static constexpr size_t kWindowPerDestination = 8;
    static constexpr size_t kMaxQueuedPerDestination = 64;
    static constexpr size_t kMaxOutstanding = 1024;
    static constexpr size_t kMaxUnproven = 256;
    // How long a destination's acknowledgement vouches for it, and how many it remembers.
    static constexpr uint32_t kProvenForMs = 600000;
    static constexpr size_t kMaxProven = 4096;
    static constexpr size_t kMaxSilent = 4096;

    // What became of the replies handed over.
    struct Counts {
        uint64_t sent = 0;          // first transmissions
        uint64_t acknowledged = 0;  // acknowledged ("A" or "N")
        uint64_t dropped = 0;       // refused at hand-over: no route, or no place
        uint64_t abandoned = 0;     // not delivered: tries unanswered, place taken, or refused
    };

    CRudpReplySender();
    ~CRudpReplySender() override;

    // Starts the thread and makes it the process's reply sender until it stops.
    void Start();
    // Ends the thread; what is still unacknowledged is dropped. The process has no reply sender
    // afterwards.
    void Stop();

    // Sends the reply to the address and reply port of its reply header, with its slot and
    // cookie, from the route's endpoint, now and at every later try. False when the reply is not
    // sent: it cannot be packed, names no destination, has no route, or finds no place. A reply
    // given up to make room for it is told on the sender's thread.
    [[nodiscard]] bool Send(const CMessage& reply, std::shared_ptr<CRudpReplyRoute> route,
                            RudpReplyOutcome onOutcome = {}, RudpDelivery delivery = RudpDelivery::Acknowledged);
    // Takes an acknowledgement (kRudpAckSize bytes) from the address of a destination: ends its
    // reply's tries, vouches for the destination and sends what waited for the room. False when
    // the bytes are no acknowledgement; one of nothing in flight is taken and ignored.
    [[nodiscard]] bool Acknowledge(const CInetAddr& from, const uint8_t* ack);
    [[nodiscard]] Counts GetCounts() const;
    // Replies held now: in flight or waiting, of every destination.
    [[nodiscard]] size_t GetHeld() const;

protected:
    uint32_t Run() override;

private:
    // A place of a reply to an address that never acknowledged: its destination and id.
    struct UnprovenPlace {
        uint64_t key = 0;
        uint32_t id = 0;
    };
    using UnprovenPlaces = std::list<UnprovenPlace>;
    // The ranks of those places, in the order they give way.
    enum class PlaceRank : uint8_t { UnheardSilent, HeardSilent, Unheard, Heard };
    static constexpr size_t kRanks = 4;
    struct Outgoing {
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        std::shared_ptr<CRudpReplyRoute> route;
        uint32_t id = 0;
        uint32_t attempt = 0;
        uint32_t sentAt = 0;  // tick of the last transmission
        bool unproven = false;
        PlaceRank rank = PlaceRank::Unheard;  // when unproven: as its address was when it was handed over
        UnprovenPlaces::iterator place;       // when unproven: in the list of its rank
        RudpReplyOutcome onOutcome;           // may be empty
        RudpDelivery delivery = RudpDelivery::Acknowledged;
    };
    struct Destination {
        CInetAddr address;
        std::deque<Outgoing> queue;  // the first inFlight are sent and unacknowledged
        size_t inFlight = 0;
    };
    // A reply to send once m_lock is released.
    struct Transmission {
        CInetAddr to;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        std::shared_ptr<CRudpReplyRoute> route;
        uint32_t attempt = 0;
    };

    // Packs the reply into a datagram with the reply header's fields; empty when it cannot.
    [[nodiscard]] static std::vector<uint8_t> Pack(const CMessage& reply);
    // Gives the reply (to a heard address or not) a place and sends it, or false (m_lock held).
    [[nodiscard]] bool Admit(uint64_t key, const CInetAddr& to, Outgoing outgoing, bool heard, uint32_t now,
                             std::vector<Transmission>& due);
    // Whether the destination has room for one more reply, of an unproven address or not.
    [[nodiscard]] bool HasRoom(uint64_t key, bool unproven) const;
    // Frees a place for a reply of the rank when all are taken: the oldest reply of the lowest
    // rank gives it up, unless that rank is Heard and the reply's is not (false: no room) (m_lock
    // held).
    [[nodiscard]] bool MakeUnprovenRoom(PlaceRank rank, uint32_t now);
    [[nodiscard]] bool IsProven(uint64_t key, uint32_t now) const;
    [[nodiscard]] bool IsSilent(uint64_t key, uint32_t now) const;
    void Vouch(uint64_t key, uint32_t now);
    [[nodiscard]] static PlaceRank RankOf(bool heard, bool silent);
    [[nodiscard]] UnprovenPlaces& PlacesOf(PlaceRank rank) { return m_places[static_cast<size_t>(rank)]; }
    [[nodiscard]] size_t CountUnprovenPlaces() const;
    // Sends what waits in the destination's queue while its window has room (m_lock held).
    void FillWindow(Destination& destination, uint32_t now, std::vector<Transmission>& due);
    // Marks the reply sent now and adds it to due; notes when the thread must wake sooner for
    // its next try (m_lock held).
    void TransmitOne(const Destination& destination, Outgoing& outgoing, uint32_t now, std::vector<Transmission>& due);
    // Whether the thread must be woken for a try noted since, clearing it (m_lock held).
    [[nodiscard]] bool TakeWake();
    // Takes the acknowledged reply out of the destination; false when none in flight has the id
    // (m_lock held).
    [[nodiscard]] bool Settle(uint64_t key, uint32_t id, Outgoing* settled, std::vector<Transmission>& due);
    // Whether the acknowledgement ("A", or "N" when refused) counts the reply as delivered, by its
    // RudpDelivery; counts it so.
    [[nodiscard]] bool CountSettled(const Outgoing& settled, const CInetAddr& from, bool refused);
    // Sends again the destination's replies whose try has run out and gives up those past their
    // last (m_lock held).
    void RetransmitDestination(Destination& destination, uint32_t now, std::vector<Transmission>& due);
    // Gives up the reply at the position, undelivered; its address is silent from now when it
    // never acknowledged (m_lock held).
    void GiveUp(Destination& destination, size_t position, uint32_t now);
    // Removes the reply at the position, freeing its place (m_lock held).
    void Remove(Destination& destination, size_t position);
    static void Transmit(const std::vector<Transmission>& due);
    // Tells the owners of replies given up that they were not delivered (on the sender's thread,
    // m_lock not held).
    static void TellNotDelivered(const std::vector<RudpReplyOutcome>& givenUp);
    void RetransmitDue();
    // Milliseconds until the next try runs out, kInfinite when none is in flight; notes when the
    // thread wakes (m_lock taken).
    uint32_t NextWaitMs();

    std::vector<uint32_t> m_retries;
    platform::Event m_wake{platform::EventReset::kAuto, false};
    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, Destination> m_destinations;  // guarded by m_lock
    std::unordered_map<uint64_t, uint32_t> m_proven;  // guarded by m_lock: by address, tick of the last acknowledgement
    std::unordered_map<uint64_t, uint32_t> m_silent;  // guarded by m_lock: by address, tick of the last reply given up
    std::array<UnprovenPlaces, kRanks> m_places;      // guarded by m_lock, by rank, oldest first
    size_t m_nOutstanding = 0;                        // guarded by m_lock: places of proven destinations
    size_t m_nHeld = 0;                               // guarded by m_lock
    bool m_bAsleep = true;                            // guarded by m_lock: the thread waits without limit
    uint32_t m_nWakeAt = 0;                           // guarded by m_lock: when it wakes otherwise
    uint32_t m_nLastSentAt = 0;                       // guarded by m_lock: tick of the last transmission
    bool m_bWake = false;                             // guarded by m_lock: a try is due before then
    std::vector<RudpReplyOutcome> m_givenUp;  // guarded by m_lock: owners of replies given up, told on the thread
    std::atomic<uint64_t> m_nSent{0};
    std::atomic<uint64_t> m_nAcknowledged{0};
    std::atomic<uint64_t> m_nDropped{0};
    std::atomic<uint64_t> m_nAbandoned{0};
};

// Hands the reply to the process's reply sender (the one started last, or else one of the
// process's own, started at its first use), to leave from the port of the calling thread's
// serving scope, or else of the endpoint that delivered a request last; false when the reply is
// not sent.
[[nodiscard]] bool RudpSendReply(const CMessage& reply, RudpReplyOutcome onOutcome = {},
                                 RudpDelivery delivery = RudpDelivery::Acknowledged);
// The process's reply sender, never null.
[[nodiscard]] CRudpReplySender* RudpGetReplySender();

// While it lives, the replies that RudpSendReply sends for the calling thread go out from the
// endpoint's port: a service thread opens one around each request it serves. Lives on the serving thread's stack;
// scopes nest.
class RudpServingScope {
public:
    explicit RudpServingScope(CRudpServer& endpoint);
    ~RudpServingScope();
    RudpServingScope(const RudpServingScope&) = delete;
    RudpServingScope& operator=(const RudpServingScope&) = delete;

private:
    CRudpServer* m_pPrevious;
};
