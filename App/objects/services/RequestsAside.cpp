// CRequestsAside: keeping, bounding and reviewing the requests that wait for their hubs.
#include "objects/services/RequestsAside.h"

#include "foundation/Message.h"

CRequestsAside::CRequestsAside() = default;

CRequestsAside::~CRequestsAside() = default;

// Room is made before the copy is held, so what gives way is taken out first. The new request
// cannot be among what gives way, since it enters the holders only afterwards.
CRequestsAside::Requests CRequestsAside::Add(uint32_t hostId, const CMessage& request, Place place,
                                             const IsLearning& isLearning) {
    Requests gaveWay;
    const size_t bytes = request.GetWireSize();
    MakeRoom(hostId, bytes, place, isLearning, gaveWay);
    auto copy = std::make_unique<CMessage>(16, 16);
    copy->Assign(request);
    copy->SetKindByte(request.GetKindByte());
    copy->SetDeliveryFlag(request.GetDeliveryFlag());
    // Pre-increment makes the first arrival number 1. Because the map is keyed by rising numbers,
    // its order is the order of arrival.
    const uint64_t number = ++m_nArrivals;
    const Waiting& waiting = m_requests
                                 .emplace(number, Waiting{hostId, request.GetReplyAddress(), place, bytes, CTickTimer(),
                                                          std::move(copy)})
                                 .first->second;
    // Hold reads the Waiting stored in the map. The emplace must come first so the holders index
    // the entry that stays. UpdateCount then publishes the new size for other threads.
    Hold(number, waiting);
    UpdateCount();
    return gaveWay;
}

// GivingWay is asked again after each turn because every removal or move changes the counts it
// reads. The loop ends because each turn takes at least one request out of the place. TakeAt
// removes one. MoveToLearning empties the place of all of that hub's requests. An empty
// isLearning, as MoveToLearning passes, skips the move. The host's own requests are always taken
// out, never moved.
void CRequestsAside::MakeRoom(uint32_t hostId, size_t bytes, Place place, const IsLearning& isLearning,
                              Requests& gaveWay) {
    // Each turn takes a request out or moves a hub out of the place of hubs not heard.
    for (Iterator way = GivingWay(hostId, bytes, place); way != m_requests.end();
         way = GivingWay(hostId, bytes, place)) {
        const uint32_t wayHost = way->second.hostId;
        if (place == Place::Unheard && wayHost != hostId && isLearning && isLearning(*way->second.request, wayHost)) {
            MoveToLearning(wayHost, gaveWay);
            continue;
        }
        gaveWay.push_back(TakeAt(way));
    }
}

// The per-hub bound is checked first: a hub already holding kMaxPerHost (4) loses its own oldest
// request even when the place has room. An empty place takes any request, even one above the byte
// bound. Otherwise, when there is no room, the address holding most is picked, then its hub
// holding most, then that hub's oldest request there.
CRequestsAside::Iterator CRequestsAside::GivingWay(uint32_t hostId, size_t bytes, Place place) {
    const Holders& holders = Of(place);
    if (holders.hosts.CountOf(hostId) >= kMaxPerHost)
        return m_requests.find(holders.hosts.OldestOf(hostId));
    if (holders.hosts.IsEmpty() || HasRoom(bytes, place))
        return m_requests.end();
    const uint32_t address = holders.addresses.HoldingMost();
    const CHoldings& hosts = holders.hostsAt.at(address);
    return m_requests.find(hosts.OldestOf(hosts.HoldingMost()));
}

// Both places bound the count; only the place of hubs not heard bounds bytes. Example: 256000
// bytes held plus a 10000-byte request gives 266000, above 262144, so there is no room.
bool CRequestsAside::HasRoom(size_t bytes, Place place) const {
    const Holders& holders = Of(place);
    if (holders.hosts.GetTotal() >= MaxRequestsIn(place))
        return false;
    return place == Place::Learning || holders.bytes + bytes <= kMaxUnheardBytes;
}

// Requests move one at a time, oldest first, with room made in the learning place before each. The
// reference stays valid because that MakeRoom takes only learning requests, and erasing other map
// entries leaves it in place. Release must come before the place changes, or the bytes and counts
// would come off the learning holders instead.
void CRequestsAside::MoveToLearning(uint32_t hostId, Requests& gaveWay) {
    const Holders& unheard = Of(Place::Unheard);
    while (unheard.hosts.CountOf(hostId) != 0) {
        const uint64_t number = unheard.hosts.OldestOf(hostId);
        Waiting& waiting = m_requests.at(number);
        // Room in the learning place takes out learning requests only.
        MakeRoom(hostId, waiting.bytes, Place::Learning, nullptr, gaveWay);
        Release(number, waiting);
        waiting.place = Place::Learning;
        Hold(number, waiting);
    }
}

void CRequestsAside::Hold(uint64_t number, const Waiting& waiting) {
    Holders& holders = Of(waiting.place);
    holders.bytes += waiting.bytes;
    holders.addresses.Add(waiting.address, number);
    holders.hosts.Add(waiting.hostId, number);
    holders.hostsAt[waiting.address].Add(waiting.hostId, number);
}

// Precondition: the request was held with this address and place, since the find result is used
// unchecked. Empty address entries are erased, so hostsAt keeps only addresses with requests.
// GivingWay's at() relies on that.
void CRequestsAside::Release(uint64_t number, const Waiting& waiting) {
    Holders& holders = Of(waiting.place);
    holders.bytes -= waiting.bytes;
    holders.addresses.Remove(waiting.address, number);
    holders.hosts.Remove(waiting.hostId, number);
    const auto at = holders.hostsAt.find(waiting.address);
    at->second.Remove(waiting.hostId, number);
    if (at->second.IsEmpty())
        holders.hostsAt.erase(at);
}

// A hub may have requests in both places after a move, so both are checked.
bool CRequestsAside::Holds(uint32_t hostId) const {
    return Of(Place::Learning).hosts.CountOf(hostId) != 0 || Of(Place::Unheard).hosts.CountOf(hostId) != 0;
}

// The request is released from the holders before its entry is erased. The message is handed to
// the caller, to be refused.
std::unique_ptr<CMessage> CRequestsAside::TakeAt(Iterator at) {
    Release(at->first, at->second);
    std::unique_ptr<CMessage> taken = std::move(at->second.request);
    m_requests.erase(at);
    UpdateCount();
    return taken;
}

// The map is walked oldest first, and erase returns the next entry. In an AtLearning look, an
// unexpired request of a hub not heard is skipped without calling the judge, unless its hub also
// has requests in the learning place. The learning reference follows the live holders, so releases
// made during the walk are seen. A Done request is destroyed with its entry, and the count is
// published once at the end.
void CRequestsAside::Review(const Judge& judge, Looking looking) {
    const CHoldings& learning = Of(Place::Learning).hosts;
    for (auto waiting = m_requests.begin(); waiting != m_requests.end();) {
        Waiting& request = waiting->second;
        const bool expired = request.since.Elapsed() >= kWaitMs;
        const bool passedOver = looking == Looking::AtLearning && request.place == Place::Unheard && !expired &&
                                learning.CountOf(request.hostId) == 0;
        if (passedOver || judge(*request.request, request.hostId, expired) == Outcome::Keep) {
            ++waiting;
            continue;
        }
        Release(waiting->first, waiting->second);
        waiting = m_requests.erase(waiting);
    }
    UpdateCount();
}
