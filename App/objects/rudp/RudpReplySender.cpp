// CRudpReplySender: acknowledged replies sent and sent again off the service threads.
#include "objects/rudp/RudpReplySender.h"

#include "objects/rudp/RudpDatagram.h"
#include "objects/rudp/RudpHeardPeers.h"
#include "objects/rudp/RudpRandom.h"
#include "objects/rudp/RudpRetries.h"
#include "objects/rudp/RudpServer.h"
#include "platform/Clock.h"
#include "platform/SocketByteOrder.h"

#include <algorithm>
#include <utility>

namespace {

// Stack size passed to CAppThread for the sender's thread.
constexpr uint32_t kStackSize = 5000;

// The started sender; null while none is, in which case RudpGetReplySender falls back to
// DefaultSender.
std::atomic<CRudpReplySender*> g_sender{nullptr};
// The endpoint of the serving scope of this thread, or null.
thread_local CRudpServer* t_serving = nullptr;

// A reply that was not delivered, or not known to be: counted as a failed send of a reply.
void CountUndelivered(CRudpReplyRoute& route, const CInetAddr& to) {
    // Both counters go up together, so a reply never delivered shows both as a failed result and
    // as a send error.
    route.Count(RudpCounter::ResultSend, to);
    route.Count(RudpCounter::SendError, to);
}

// Packs the address above the 16-bit port: address 0x0A000001 with port 5000 (0x1388) gives
// 0x0A0000011388, and AddressOfKey shifts the port back out.
uint64_t KeyOf(const CInetAddr& address) {
    return (static_cast<uint64_t>(address.GetAddress()) << 16) | address.GetPort();
}

// A destination's address alone: an acknowledgement from any port of an address proves that
// replies reach that address, which a forged source address cannot; each requesting thread of a
// hub has a reply port of its own.
uint64_t AddressOfKey(uint64_t key) { return key >> 16; }

// Addresses remembered with the tick of what was last seen of each.
using AddressTicks = std::unordered_map<uint64_t, uint32_t>;

// Whether the address was seen within the last kProvenForMs.
bool Remembers(const AddressTicks& addresses, uint64_t address, uint32_t now) {
    // An address remembered longer ago than kProvenForMs reads as not remembered, even before
    // Remember prunes it.
    const auto found = addresses.find(address);
    return found != addresses.end() && platform::TickDiff(now, found->second) < CRudpReplySender::kProvenForMs;
}

// Notes the address as seen now; when most are noted, those not seen within kProvenForMs make
// room, and a new address finds none when all were.
void Remember(AddressTicks& addresses, size_t most, uint64_t address, uint32_t now) {
    // Prunes only when the map is full and the address is new; an address already present is just
    // refreshed.
    if (addresses.size() >= most && addresses.find(address) == addresses.end()) {
        std::erase_if(addresses, [now](const auto& entry) {
            return platform::TickDiff(now, entry.second) >= CRudpReplySender::kProvenForMs;
        });
    }
    // With most = 2 and both entries seen recently, a third address is not noted at all, while
    // either of the two is refreshed.
    if (addresses.size() < most || addresses.find(address) != addresses.end())
        addresses[address] = now;
}

// Whether tick a comes before tick b (32-bit wrap).
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The sender of a process whose owner started none (a test rig, a tool): started at its first
// use, stopped when the process ends.
CRudpReplySender& DefaultSender() {
    // call_once starts the sender exactly once even when several threads reach it first together.
    static CRudpReplySender sender;
    static std::once_flag started;
    std::call_once(started, [] { sender.Start(); });
    return sender;
}

}  // namespace

// The route is the endpoint of this thread's serving scope, else the one that served last; a null
// route makes Send count a drop and return false.
bool RudpSendReply(const CMessage& reply, RudpReplyOutcome onOutcome, RudpDelivery delivery) {
    CRudpReplySender* sender = RudpGetReplySender();
    std::shared_ptr<CRudpReplyRoute> route = t_serving != nullptr ? t_serving->GetReplyRoute() : RudpServedLastRoute();
    return sender->Send(reply, std::move(route), std::move(onOutcome), delivery);
}

CRudpReplySender* RudpGetReplySender() {
    CRudpReplySender* sender = g_sender.load();
    return sender != nullptr ? sender : &DefaultSender();
}

// Saves the previous endpoint so that nested scopes restore it on destruction.
RudpServingScope::RudpServingScope(CRudpServer& endpoint) : m_pPrevious(t_serving) { t_serving = &endpoint; }

RudpServingScope::~RudpServingScope() { t_serving = m_pPrevious; }

// m_retries holds one wait per try: m_retries[attempt] is how long a try waits for its
// acknowledgement before the next one or the give-up.
CRudpReplySender::CRudpReplySender() : CAppThread(kStackSize, 0, "ReplySender", 0), m_retries(kRudpDefaultTries) {
    static_cast<void>(FillRudpRetryTable(m_retries.data(), kRudpDefaultTries, kRudpDefaultTotalMs, false, 0));
}

CRudpReplySender::~CRudpReplySender() { Stop(); }

// The thread is started before the sender is published, so RudpGetReplySender never hands out a
// sender without a running thread.
void CRudpReplySender::Start() {
    CAppThread::Start();
    g_sender.store(this);
}

void CRudpReplySender::Stop() {
    CRudpReplySender* self = this;
    // Clears the published sender only when it is this one, leaving another started sender in
    // place.
    g_sender.compare_exchange_strong(self, nullptr);
    CAppThread::Stop(0);
    // Setting the event ends the thread's wait at once, so Join does not wait for a retry timer.
    m_wake.Set();
    Join();
    std::lock_guard hold(m_lock);
    m_destinations.clear();
    for (UnprovenPlaces& places : m_places)
        places.clear();
    m_givenUp.clear();
    m_nOutstanding = 0;
    m_nHeld = 0;
}

// Returns an empty vector when the payload does not fit one datagram or serializes to a length
// other than GetWireSize; Send treats empty as unsendable.
std::vector<uint8_t> CRudpReplySender::Pack(const CMessage& reply) {
    const size_t size = reply.GetWireSize();
    if (size > kRudpMaxDatagram - kRudpHeaderSize)
        return {};
    std::vector<uint8_t> bytes(kRudpHeaderSize + size);
    RudpDatagram datagram(bytes.data(), bytes.size());
    if (reply.Serialize(datagram.GetPayload(), size) != size)
        return {};
    datagram.SetPayloadLength(static_cast<uint32_t>(size));
    datagram.SetRecordVersion(static_cast<uint8_t>(CTaggedRecord::GetWireVersion()));
    datagram.SetProtocolVersion(kRudpProtocolVersion);
    datagram.SetLevel(kRudpLevel);
    datagram.SetKind(kRudpKindReply);
    // The slot index and cookie of the request's pending slot go back in the header; the requester
    // matches the reply by them.
    datagram.SetReplyPort(reply.GetReplyWord1());
    datagram.SetSlotIndex(reply.GetReplyWord2());
    datagram.SetSlotCookie(reply.GetReplyDword());
    return bytes;
}

bool CRudpReplySender::Send(const CMessage& reply, std::shared_ptr<CRudpReplyRoute> route, RudpReplyOutcome onOutcome,
                            RudpDelivery delivery) {
    const CInetAddr to(reply.GetReplyAddress(), reply.GetReplyWord1());
    std::vector<uint8_t> bytes = Pack(reply);
    // A zero address or port, or a failed pack, is rejected before anything is held.
    const bool sendable = to.GetAddress() != 0 && to.GetPort() != 0 && !bytes.empty();
    if (!sendable || !route) {
        if (route)
            CountUndelivered(*route, to);
        m_nDropped.fetch_add(1);
        return false;
    }
    Outgoing outgoing;
    outgoing.route = std::move(route);
    outgoing.onOutcome = std::move(onOutcome);
    outgoing.delivery = delivery;
    // Drawing with last 0 only guarantees a nonzero id; the acknowledgement must name this id for
    // Settle to accept it.
    outgoing.id = RudpDrawUnforeseeable(0);
    RudpDatagram(bytes.data(), bytes.size()).SetTransactionId(outgoing.id);
    outgoing.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // Keeps a route for counting, since outgoing is moved into Admit.
    std::shared_ptr<CRudpReplyRoute> counted = outgoing.route;
    // Looked up before taking m_lock so that the lookup never runs under it.
    const bool heard = RudpHeardPeers().IsHeard(to.GetAddress());
    std::vector<Transmission> due;
    std::unique_lock hold(m_lock);
    // Admit only collects the transmissions into due; they are sent after the lock is released.
    const bool admitted = Admit(KeyOf(to), to, std::move(outgoing), heard,
                                static_cast<uint32_t>(platform::SystemMonotonicMs()), due);
    // The owners of replies given up to make room are told on the sender's thread.
    const bool wake = TakeWake() || !m_givenUp.empty();
    hold.unlock();
    if (wake)
        m_wake.Set();
    if (!admitted) {
        CountUndelivered(*counted, to);
        m_nDropped.fetch_add(1);
        return false;
    }
    // Sent outside m_lock, so a slow send never blocks acknowledgements or the sender's thread.
    Transmit(due);
    return true;
}

bool CRudpReplySender::Admit(uint64_t key, const CInetAddr& to, Outgoing outgoing, bool heard, uint32_t now,
                             std::vector<Transmission>& due) {
    // An address that has not acknowledged within kProvenForMs is unproven and gets only the
    // tighter unproven limits.
    outgoing.unproven = !IsProven(key, now);
    // An unproven reply is admitted only while the destination holds fewer than
    // kWindowPerDestination replies, so it is always in flight at once.
    if (!HasRoom(key, outgoing.unproven))
        return false;
    if (outgoing.unproven) {
        if (!MakeUnprovenRoom(RankOf(heard, IsSilent(key, now)), now))
            return false;
        // Rank is taken again because the eviction in MakeUnprovenRoom may just have marked this
        // address silent.
        outgoing.rank = RankOf(heard, IsSilent(key, now));
        UnprovenPlaces& places = PlacesOf(outgoing.rank);
        // The place is kept in its rank's list in arrival order, and its iterator lets Remove
        // erase it directly.
        outgoing.place = places.insert(places.end(), UnprovenPlace{key, outgoing.id});
    } else {
        ++m_nOutstanding;
    }
    ++m_nHeld;
    // Creates the destination on its first reply.
    Destination& destination = m_destinations[key];
    destination.address = to;
    destination.queue.push_back(std::move(outgoing));
    FillWindow(destination, now, due);
    return true;
}

bool CRudpReplySender::HasRoom(uint64_t key, bool unproven) const {
    const auto found = m_destinations.find(key);
    const size_t held = found == m_destinations.end() ? 0 : found->second.queue.size();
    if (unproven)
        return held < kWindowPerDestination;
    return m_nOutstanding < kMaxOutstanding && held < kWindowPerDestination + kMaxQueuedPerDestination;
}

// When kMaxUnproven places are taken, evicts the oldest place of the first non-empty rank list;
// when that rank is Heard, only a Heard newcomer may evict.
bool CRudpReplySender::MakeUnprovenRoom(PlaceRank rank, uint32_t now) {
    if (CountUnprovenPlaces() < kMaxUnproven)
        return true;
    const auto lowest = std::find_if(m_places.begin(), m_places.end(),
                                     [](const UnprovenPlaces& places) { return !places.empty(); });
    if (static_cast<PlaceRank>(lowest - m_places.begin()) == PlaceRank::Heard && rank != PlaceRank::Heard)
        return false;
    const UnprovenPlace oldest = lowest->front();
    const auto found = m_destinations.find(oldest.key);
    // A place whose destination is already gone is just dropped, which frees the room.
    if (found == m_destinations.end()) {
        lowest->pop_front();
        return true;
    }
    Destination& holder = found->second;
    for (size_t i = 0; i < holder.queue.size(); ++i) {
        // Matching both id and unproven finds the very reply that the place stands for; GiveUp
        // then erases the place through Remove.
        if (holder.queue[i].id == oldest.id && holder.queue[i].unproven) {
            GiveUp(holder, i, now);
            break;
        }
    }
    if (holder.queue.empty())
        m_destinations.erase(found);
    return true;
}

CRudpReplySender::PlaceRank CRudpReplySender::RankOf(bool heard, bool silent) {
    if (heard)
        return silent ? PlaceRank::HeardSilent : PlaceRank::Heard;
    return silent ? PlaceRank::UnheardSilent : PlaceRank::Unheard;
}

size_t CRudpReplySender::CountUnprovenPlaces() const {
    size_t count = 0;
    for (const UnprovenPlaces& places : m_places)
        count += places.size();
    return count;
}

// Proof goes by address alone, so an acknowledgement from any port of a host vouches for all of
// its ports.
bool CRudpReplySender::IsProven(uint64_t key, uint32_t now) const {
    return Remembers(m_proven, AddressOfKey(key), now);
}

bool CRudpReplySender::IsSilent(uint64_t key, uint32_t now) const {
    return Remembers(m_silent, AddressOfKey(key), now);
}

// An acknowledgement clears the silent mark and renews the proof.
void CRudpReplySender::Vouch(uint64_t key, uint32_t now) {
    m_silent.erase(AddressOfKey(key));
    Remember(m_proven, kMaxProven, AddressOfKey(key), now);
}

CRudpReplySender::Counts CRudpReplySender::GetCounts() const {
    Counts counts;
    counts.sent = m_nSent.load();
    counts.acknowledged = m_nAcknowledged.load();
    counts.dropped = m_nDropped.load();
    counts.abandoned = m_nAbandoned.load();
    return counts;
}

size_t CRudpReplySender::GetHeld() const {
    std::lock_guard hold(m_lock);
    return m_nHeld;
}

// The first inFlight queue entries have been sent; with a window of 4, a queue of 6 and inFlight
// 2, this sends entries 2 and 3 and leaves inFlight at 4.
void CRudpReplySender::FillWindow(Destination& destination, uint32_t now, std::vector<Transmission>& due) {
    for (; destination.inFlight < destination.queue.size() && destination.inFlight < kWindowPerDestination;
         ++destination.inFlight)
        TransmitOne(destination, destination.queue[destination.inFlight], now, due);
}

void CRudpReplySender::TransmitOne(const Destination& destination, Outgoing& outgoing, uint32_t now,
                                   std::vector<Transmission>& due) {
    // m_nSent counts each reply once, on its first try only.
    if (outgoing.attempt == 0)
        m_nSent.fetch_add(1);
    outgoing.sentAt = now;
    m_nLastSentAt = now;
    // The transmission shares the bytes and the route, so both stay alive for the send made after
    // the lock is released.
    due.push_back(Transmission{destination.address, outgoing.bytes, outgoing.route, outgoing.attempt});
    // With now 1000 and m_retries[0] 200, the try is due again at 1200.
    const uint32_t next = now + m_retries[outgoing.attempt];
    // The thread is woken only when it sleeps without a deadline or this try falls due before its
    // planned wake; the caller sets the event after unlocking.
    if (m_bAsleep || Before(next, m_nWakeAt)) {
        m_bAsleep = false;
        m_nWakeAt = next;
        m_bWake = true;
    }
}

bool CRudpReplySender::TakeWake() { return std::exchange(m_bWake, false); }

void CRudpReplySender::Transmit(const std::vector<Transmission>& due) {
    for (const Transmission& transmission : due)
        static_cast<void>(transmission.route->SendTry(transmission.to, transmission.bytes->data(),
                                                      transmission.bytes->size(), transmission.attempt));
}

uint32_t CRudpReplySender::Run() {
    while (m_bRun) {
        m_wake.Wait(NextWaitMs());
        // Checked after the wait so that Stop's event ends the loop without a last retransmission
        // pass.
        if (!m_bRun)
            break;
        RetransmitDue();
    }
    return 0;
}

bool CRudpReplySender::Acknowledge(const CInetAddr& from, const uint8_t* ack) {
    // False only for bytes that are not an acknowledgement of this protocol; one that matches no
    // held reply, such as a duplicate, still returns true.
    if (ack[rudp_offset::kProtocolVersion] != kRudpProtocolVersion)
        return false;
    const uint8_t verdict = ack[rudp_offset::kKind];
    if (verdict != kRudpAckAccepted && verdict != kRudpAckRefused)
        return false;
    const uint32_t id = platform::LoadBig32(ack + rudp_offset::kTransactionId);
    Outgoing settled;
    std::vector<Transmission> due;
    bool wake = false;
    {
        std::lock_guard hold(m_lock);
        if (!Settle(KeyOf(from), id, &settled, due))
            return true;
        wake = TakeWake();
    }
    if (wake)
        m_wake.Set();
    // Counting, the refilled window's sends and the outcome all run outside the lock.
    const bool delivered = CountSettled(settled, from, verdict == kRudpAckRefused);
    Transmit(due);
    if (settled.onOutcome)
        settled.onOutcome(delivered);
    return true;
}

bool CRudpReplySender::Settle(uint64_t key, uint32_t id, Outgoing* settled, std::vector<Transmission>& due) {
    const auto found = m_destinations.find(key);
    if (found == m_destinations.end())
        return false;
    Destination& destination = found->second;
    const auto inFlightEnd = destination.queue.begin() + static_cast<std::ptrdiff_t>(destination.inFlight);
    // Only in-flight entries can match: queued ones were never sent, so their ids are unknown
    // outside this process.
    const auto acknowledged = std::find_if(destination.queue.begin(), inFlightEnd,
                                           [id](const Outgoing& outgoing) { return outgoing.id == id; });
    if (acknowledged == inFlightEnd)
        return false;
    *settled = *acknowledged;
    const uint32_t now = static_cast<uint32_t>(platform::SystemMonotonicMs());
    Vouch(key, now);
    Remove(destination, static_cast<size_t>(acknowledged - destination.queue.begin()));
    m_nAcknowledged.fetch_add(1);
    // The freed window slot is filled at once with the next queued reply.
    FillWindow(destination, now, due);
    if (destination.queue.empty())
        m_destinations.erase(found);
    return true;
}

bool CRudpReplySender::CountSettled(const Outgoing& settled, const CInetAddr& from, bool refused) {
    CRudpReplyRoute& route = *settled.route;
    // An "N" to the first try is a refusal under either delivery; one to a later try only when
    // the reply counts on the asker's "A" alone.
    if (refused && (settled.attempt == 0 || settled.delivery == RudpDelivery::Taken)) {
        route.Count(RudpCounter::NackReceived, from);
        CountUndelivered(route, from);
        m_nAbandoned.fetch_add(1);
        return false;
    }
    if (!refused)
        route.Count(RudpCounter::AckReceived, from);
    route.Count(RudpCounter::ResultSent, from);
    route.Count(RudpCounter::SendOk, from);
    return true;
}

void CRudpReplySender::GiveUp(Destination& destination, size_t position, uint32_t now) {
    const Outgoing& outgoing = destination.queue[position];
    // Reads outgoing before Remove, because the erase invalidates the reference.
    CountUndelivered(*outgoing.route, destination.address);
    // Only an unproven reply that went unanswered marks its address silent, which lowers the rank
    // of its later replies.
    if (outgoing.unproven)
        Remember(m_silent, kMaxSilent, AddressOfKey(KeyOf(destination.address)), now);
    m_nAbandoned.fetch_add(1);
    if (outgoing.onOutcome)
        m_givenUp.push_back(outgoing.onOutcome);
    Remove(destination, position);
}

void CRudpReplySender::Remove(Destination& destination, size_t position) {
    Outgoing& outgoing = destination.queue[position];
    // Keeps the counts in step: an unproven reply frees its place, a proven one its outstanding
    // count.
    if (outgoing.unproven)
        PlacesOf(outgoing.rank).erase(outgoing.place);
    else
        --m_nOutstanding;
    --m_nHeld;
    // Removing an entry inside the window shrinks it, so the queue entry after it slides into the
    // window.
    if (position < destination.inFlight)
        --destination.inFlight;
    destination.queue.erase(destination.queue.begin() + static_cast<std::ptrdiff_t>(position));
}

void CRudpReplySender::RetransmitDue() {
    std::vector<Transmission> due;
    std::vector<RudpReplyOutcome> givenUp;
    {
        std::lock_guard hold(m_lock);
        // Read under the lock: a reply sent meanwhile by another thread is never younger than now.
        const uint32_t now = static_cast<uint32_t>(platform::SystemMonotonicMs());
        for (auto it = m_destinations.begin(); it != m_destinations.end();) {
            RetransmitDestination(it->second, now, due);
            // A destination is erased once its queue is empty, so m_destinations holds only
            // destinations with replies.
            it = it->second.queue.empty() ? m_destinations.erase(it) : std::next(it);
        }
        // This thread works out its next wait itself.
        static_cast<void>(TakeWake());
        // The collected outcomes are moved out to be told after the lock is released.
        givenUp.swap(m_givenUp);
    }
    Transmit(due);
    TellNotDelivered(givenUp);
}

void CRudpReplySender::TellNotDelivered(const std::vector<RudpReplyOutcome>& givenUp) {
    for (const RudpReplyOutcome& tell : givenUp)
        tell(false);
}

void CRudpReplySender::RetransmitDestination(Destination& destination, uint32_t now, std::vector<Transmission>& due) {
    // i is not advanced after GiveUp, because the erase moves the next entry into position i and
    // lowers inFlight.
    for (size_t i = 0; i < destination.inFlight;) {
        Outgoing& outgoing = destination.queue[i];
        if (platform::TickDiff(now, outgoing.sentAt) < m_retries[outgoing.attempt]) {
            ++i;
            continue;
        }
        // With 5 waits in m_retries, a try at attempt 4 that runs out of its wait is given up, so
        // a reply gets at most 5 tries.
        if (outgoing.attempt + 1 >= m_retries.size()) {
            GiveUp(destination, i, now);
            continue;
        }
        ++outgoing.attempt;
        TransmitOne(destination, outgoing, now, due);
        ++i;
    }
    // Refills the window slots that the give-ups freed.
    FillWindow(destination, now, due);
}

uint32_t CRudpReplySender::NextWaitMs() {
    std::lock_guard hold(m_lock);
    const uint32_t now = static_cast<uint32_t>(platform::SystemMonotonicMs());
    uint32_t wait = platform::kInfinite;
    for (const auto& [key, destination] : m_destinations) {
        for (size_t i = 0; i < destination.inFlight; ++i) {
            const Outgoing& outgoing = destination.queue[i];
            const uint32_t elapsed = platform::TickDiff(now, outgoing.sentAt);
            const uint32_t limit = m_retries[outgoing.attempt];
            // The smallest time left for any in-flight try: one sent at 1000 with a limit of 200
            // gives 50 at 1150, and 0 once it is overdue.
            wait = std::min(wait, elapsed >= limit ? 0u : limit - elapsed);
        }
    }
    // Nothing in flight while replies still go out: a first try's time from now, before any
    // reply sent meanwhile runs out of it, so that none of them has to wake the thread.
    if (wait == platform::kInfinite && platform::TickDiff(now, m_nLastSentAt) < m_retries[0])
        wait = m_retries[0];
    // Records the plan that TransmitOne checks: asleep means no deadline, otherwise m_nWakeAt is
    // the deadline.
    m_bAsleep = wait == platform::kInfinite;
    m_nWakeAt = now + (m_bAsleep ? 0 : wait);
    // Cleared because this wait already covers everything held now.
    m_bWake = false;
    return wait;
}
